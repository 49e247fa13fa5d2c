/*
 * Converts text between UTF-16 and the byte forms UTF-8, UTF-16LE and one byte per character,
 * handles fixed-size text fields in binary images, and formats values in the manner of printf. The
 * formatter walks the template once, parses each specification into a Spec, takes its arguments
 * from left to right, has the value turned into text and lets pad() bring it to its width.
 * Argument types are checked before use, so a template that does not fit its arguments gives blank
 * fields. The functions share no state.
 */
#include "korva/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace korva {

std::u16string fromUtf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    std::size_t n;
    if (c < 0x80) { cp = c; n = 1; }
    else if ((c >> 5) == 0x6) { cp = c & 0x1F; n = 2; }
    else if ((c >> 4) == 0xE) { cp = c & 0x0F; n = 3; }
    else if ((c >> 3) == 0x1E) { cp = c & 0x07; n = 4; }
    else { out.push_back(u'\uFFFD'); ++i; continue; }
    // A sequence that would run past the end of the input gives one U+FFFD and ends the
    // conversion.
    if (i + n > s.size()) { out.push_back(u'\uFFFD'); break; }
    bool ok = true;
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 0x2) { ok = false; break; }
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Only the lead byte is skipped, so what follows is decoded afresh: the bytes E2 41 42 give
    // U+FFFD, then A and B.
    if (!ok) { out.push_back(u'\uFFFD'); ++i; continue; }
    i += n;
    if (cp >= 0x10000) {
      // Code points above U+FFFF need two units. U+1F600 leaves 0xF600; its upper ten bits, 0x3D,
      // give D83D and its lower ten, 0x200, give DE00.
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

std::string toUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      // Joins a high and a low surrogate into one code point and steps over the second unit, which
      // would otherwise be read again as a lone one.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      // A surrogate without its partner has no valid UTF-8 form, so U+FFFD takes its place.
      cp = 0xFFFD;
    }
    if (cp < 0x80) out.push_back(static_cast<char>(cp));
    else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

std::u16string widen(std::string_view bytes) {
  std::u16string out(bytes.size(), u'\0');
  // Each byte becomes the code unit of the same number, as in Latin-1. Without the cast, a signed
  // char of 0xE9 would become 0xFFE9.
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

std::u16string widen(std::span<const std::uint8_t> bytes) {
  return std::u16string(bytes.begin(), bytes.end());
}

std::u16string fromUtf16Le(std::span<const std::uint8_t> bytes) {
  // A byte order mark is skipped, not returned as text. As start is at most the size, the
  // subtraction below cannot wrap.
  const std::size_t start = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE ? 2 : 0;
  std::u16string text;
  text.reserve((bytes.size() - start) / 2);
  // Needs both bytes of a unit, so an odd byte at the end is dropped.
  for (std::size_t i = start; i + 1 < bytes.size(); i += 2)
    text.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  return text;
}

// Appends the low byte first and adds no byte order mark; a caller that wants one must put it in
// before.
void appendUtf16Le(std::vector<std::uint8_t>& bytes, std::u16string_view text) {
  bytes.reserve(bytes.size() + 2 * text.size());
  for (char16_t c : text) {
    bytes.push_back(static_cast<std::uint8_t>(c));
    bytes.push_back(static_cast<std::uint8_t>(c >> 8));
  }
}

std::u16string decodeMarkedText(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return fromUtf16Le(bytes);
  // Without the mark the bytes are taken one per character, not as UTF-8, so no input is refused.
  return widen(bytes);
}

std::vector<std::u16string> splitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // A line feed at the very end adds no empty line after it, but empty lines in between are kept:
  // "a\r\n\nb\n" gives "a", "" and "b".
  while (start < text.size()) {
    std::size_t lf = text.find(u'\n', start);
    std::size_t end = lf == std::u16string_view::npos ? text.size() : lf;
    std::u16string_view line = text.substr(start, end - start);
    // Only one carriage return is taken off; others stay part of the line.
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (lf == std::u16string_view::npos) break;
    start = lf + 1;
  }
  return lines;
}

// The reverse of widen() for units up to 0xFF. Above that only the low byte is left: U+20AC
// becomes 0xAC.
std::string narrow(std::u16string_view text) {
  std::string out(text.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<char>(text[i] & 0xFF);
  return out;
}

std::u16string readFixedText(std::span<const std::uint8_t> image, std::size_t offset, std::size_t units) {
  std::u16string out;
  // Ends at the field's length, a zero unit or the end of the image, whichever comes first. The +
  // 1 asks for both bytes of a unit, so a unit cut in half is not read.
  for (std::size_t i = 0; i < units && offset + 2 * i + 1 < image.size(); ++i) {
    char16_t c = static_cast<char16_t>(image[offset + 2 * i] | (image[offset + 2 * i + 1] << 8));
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

// The image must hold offset + 2 * units bytes.
void writeFixedText(std::span<std::uint8_t> image, std::size_t offset, std::size_t units, std::u16string_view text) {
  for (std::size_t i = 0; i < units; ++i) {
    // The whole field is written, so nothing of a longer former text remains, and its last unit is
    // always zero: "abcdef" in a field of 4 units is stored as "abc" and a zero.
    char16_t c = (i + 1 < units && i < text.size()) ? text[i] : u'\0';
    image[offset + 2 * i] = static_cast<std::uint8_t>(c);
    image[offset + 2 * i + 1] = static_cast<std::uint8_t>(c >> 8);
  }
}

std::u16string readFixedBytes(std::span<const std::uint8_t> image, std::size_t offset, std::size_t bytes) {
  std::u16string out;
  for (std::size_t i = 0; i < bytes && offset + i < image.size(); ++i) {
    if (image[offset + i] == 0) break;
    // One byte per character with the same number, as widen() does it.
    out.push_back(image[offset + i]);
  }
  return out;
}

std::u16string trimRight(std::u16string_view text) {
  std::size_t n = text.size();
  while (n > 0 && (text[n - 1] == u' ' || text[n - 1] == u'\t' || text[n - 1] == u'\r' || text[n - 1] == u'\n')) --n;
  return std::u16string(text.substr(0, n));
}

// Changes a to z only and ignores the locale, so results are the same on every system; an accented
// letter matches only itself.
static char16_t upperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

std::u16string toUpperAscii(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = upperAscii(c);
  return out;
}

namespace {

// Widths and precisions beyond this are taken as this: a template from a damaged file must
// not ask for gigabytes of padding or overflow the parse.
constexpr int kMaxField = 4096;

// Capping after each digit keeps the product small: it never exceeds 4096 * 10 + 9 before the cap.
// The digits 99999 go 9, 99, 999, 4096, 4096.
int appendDigit(int value, char16_t digit) { return std::min(kMaxField, value * 10 + (digit - u'0')); }

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  // -1 means that no precision was given, which is not the same as 0: a float then gets 6 places,
  // and a string is not cut.
  int precision = -1;
  char conv = 0;
};

void pad(std::u16string& out, std::u16string_view body, const Spec& s, bool numeric) {
  int fill = s.width - static_cast<int>(body.size());
  // The width is a minimum; a longer body is never cut.
  if (fill <= 0) { out.append(body); return; }
  // Tested before the zero flag, so left alignment wins when both are given.
  if (s.left) { out.append(body); out.append(static_cast<std::size_t>(fill), u' '); return; }
  if (s.zero && numeric) {
    // Zeros go after the sign and any 0x prefix.
    std::size_t prefix = 0;
    // With width 6, "-5" becomes "-00005"; with width 8, "0x1f" becomes "0x00001f".
    if (!body.empty() && (body[0] == u'-' || body[0] == u'+' || body[0] == u' ')) prefix = 1;
    if (body.size() >= prefix + 2 && body[prefix] == u'0' && (body[prefix + 1] == u'x' || body[prefix + 1] == u'X')) prefix += 2;
    out.append(body.substr(0, prefix));
    out.append(static_cast<std::size_t>(fill), u'0');
    out.append(body.substr(prefix));
    return;
  }
  out.append(static_cast<std::size_t>(fill), u' ');
  out.append(body);
}

std::u16string formatInteger(const FormatArg& a, const Spec& s) {
  bool negative = false;
  unsigned long long mag = 0;
  if (auto p = std::get_if<long long>(&a)) {
    negative = *p < 0;
    // Negated as an unsigned number, because negating the lowest long long directly would
    // overflow.
    mag = negative ? 0ULL - static_cast<unsigned long long>(*p) : static_cast<unsigned long long>(*p);
  } else if (auto q = std::get_if<unsigned long long>(&a)) {
    mag = *q;
  } else if (auto d = std::get_if<double>(&a)) {
    long long v = static_cast<long long>(*d);
    negative = v < 0;
    mag = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
  }
  int base = 10;
  if (s.conv == 'x' || s.conv == 'X') base = 16;
  if (s.conv == 'o') base = 8;
  if (s.conv != 'd' && s.conv != 'i' && negative) {
    // Unsigned conversions of a negative value show its 32-bit two's complement, as printf does for int.
    mag = static_cast<std::uint32_t>(0U - static_cast<std::uint32_t>(mag));
    negative = false;
  }
  char buf[72];
  auto r = std::to_chars(buf, buf + sizeof buf, mag, base);
  std::string digits(buf, r.ptr);
  if (s.conv == 'X')
    for (auto& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (s.precision >= 0) {
    // As in C, a zero with precision 0 prints no digits at all.
    if (s.precision == 0 && mag == 0) digits.clear();
    while (static_cast<int>(digits.size()) < s.precision) digits.insert(digits.begin(), '0');
  }
  std::string body;
  if (negative) body = "-";
  else if (s.plus && (s.conv == 'd' || s.conv == 'i')) body = "+";
  else if (s.space && (s.conv == 'd' || s.conv == 'i')) body = " ";
  if (s.alt && base == 16 && mag != 0) body += (s.conv == 'X') ? "0X" : "0x";
  // The octal prefix is added only where no leading zero is there yet: 8 gives "010", while 0
  // stays "0".
  if (s.alt && base == 8 && (digits.empty() || digits[0] != '0')) body += "0";
  body += digits;
  return widen(body);
}

std::u16string formatFloat(const FormatArg& a, const Spec& s) {
  double v = 0;
  if (auto d = std::get_if<double>(&a)) v = *d;
  else if (auto p = std::get_if<long long>(&a)) v = static_cast<double>(*p);
  else if (auto q = std::get_if<unsigned long long>(&a)) v = static_cast<double>(*q);
  bool upper = (s.conv == 'F' || s.conv == 'E' || s.conv == 'G');
  std::string body;
  if (std::isnan(v) || std::isinf(v)) {
    body = std::signbit(v) ? "-" : (s.plus ? "+" : (s.space ? " " : ""));
    body += std::isnan(v) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
    // Zeros before "inf" or "nan" would make no number, so the padding is done here with blanks.
    // The caller pads again, but finds the width already reached.
    Spec t = s;
    t.zero = false;
    std::u16string out;
    pad(out, widen(body), t, false);
    return out;
  }
  int precision = s.precision < 0 ? 6 : s.precision;
  // Room for the 309 integer digits of the largest double and the longest precision.
  std::string buf(340 + static_cast<std::size_t>(precision), '\0');
  char* first = buf.data();
  char* last = buf.data() + buf.size();
  std::to_chars_result r{};
  char c = static_cast<char>(std::tolower(static_cast<unsigned char>(s.conv)));
  // to_chars ignores the locale, so the decimal point is always a dot. In the general form a
  // precision of 0 counts as 1, as in C.
  if (c == 'f') r = std::to_chars(first, last, v, std::chars_format::fixed, precision);
  else if (c == 'e') r = std::to_chars(first, last, v, std::chars_format::scientific, precision);
  else r = std::to_chars(first, last, v, std::chars_format::general, precision == 0 ? 1 : precision);
  if (r.ec != std::errc()) return u"";
  std::string digits(first, r.ptr);
  // The # flag keeps the point when no decimals follow: with precision 0, 3 prints as "3." and in
  // scientific form as "3.e+00".
  if (s.alt && c != 'g' && digits.find('.') == std::string::npos) {
    auto e = digits.find('e');
    digits.insert(e == std::string::npos ? digits.size() : e, ".");
  }
  if (upper)
    for (auto& ch : digits) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // The minus sign comes from to_chars, so negative zero keeps it as well; a test for v < 0 would
  // miss it.
  if (!digits.empty() && digits[0] == '-') body = digits;
  else body = (s.plus ? "+" : (s.space ? " " : "")) + digits;
  return widen(body);
}

}  // namespace

std::u16string formatArgs(std::u16string_view t, std::span<const FormatArg> args) {
  std::u16string out;
  out.reserve(t.size() + 16);
  std::size_t next = 0;
  // Gives the next argument, or null once they run out; the index is then left alone and later
  // fields come out blank.
  auto take = [&]() -> const FormatArg* { return next < args.size() ? &args[next++] : nullptr; };
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != u'%') { out.push_back(t[i]); continue; }
    if (i + 1 < t.size() && t[i + 1] == u'%') { out.push_back(u'%'); ++i; continue; }
    Spec s;
    const std::size_t start = i;
    std::size_t j = i + 1;
    // Flags may come in any order and be repeated; the first other character starts the width.
    for (; j < t.size(); ++j) {
      char16_t f = t[j];
      if (f == u'-') s.left = true;
      else if (f == u'+') s.plus = true;
      else if (f == u' ') s.space = true;
      else if (f == u'#') s.alt = true;
      else if (f == u'0') s.zero = true;
      else break;
    }
    if (j < t.size() && t[j] == u'*') {
      // The star takes its argument before the value does: "%*d" with 5 and 42 gives 42 after
      // three blanks. An argument of another type than long long is used up and counts as 0.
      const FormatArg* w = take();
      long long wv = w && std::holds_alternative<long long>(*w) ? std::get<long long>(*w) : 0;
      // A negative width means left-aligned; the field is capped before the sign is taken
      // away, since the most negative number has no positive twin.
      if (wv < 0) { s.left = true; wv = -std::max<long long>(wv, -kMaxField); }
      s.width = static_cast<int>(std::min<long long>(wv, kMaxField));
      ++j;
    } else {
      while (j < t.size() && t[j] >= u'0' && t[j] <= u'9') s.width = appendDigit(s.width, t[j++]);
    }
    if (j < t.size() && t[j] == u'.') {
      ++j;
      s.precision = 0;
      if (j < t.size() && t[j] == u'*') {
        const FormatArg* p = take();
        long long pv = p && std::holds_alternative<long long>(*p) ? std::get<long long>(*p) : 0;
        // A negative precision from an argument counts as none given.
        s.precision = pv < 0 ? -1 : static_cast<int>(std::min<long long>(pv, kMaxField));
        ++j;
      } else {
        while (j < t.size() && t[j] >= u'0' && t[j] <= u'9') s.precision = appendDigit(s.precision, t[j++]);
      }
    }
    // Size letters are skipped, since each argument carries its own type: "%d", "%ld" and "%I64d"
    // give the same result. The digits 6 and 4 belong to the I64 form; the width has been read by
    // now.
    while (j < t.size() && (t[j] == u'h' || t[j] == u'l' || t[j] == u'L' || t[j] == u'z' || t[j] == u'I' ||
                            t[j] == u'j' || t[j] == u't' || t[j] == u'6' || t[j] == u'4'))
      ++j;
    // The template ends inside a specification, so the rest is copied as it stands, from its
    // percent sign on.
    if (j >= t.size()) { out.append(t.substr(i)); break; }
    s.conv = static_cast<char>(t[j]);
    // Moves to the conversion letter, and the loop's own step goes past it. The start is kept
    // apart for the default case.
    i = j;
    const FormatArg* a = nullptr;
    switch (s.conv) {
      case 'd': case 'i': case 'u': case 'x': case 'X': case 'o':
        a = take();
        if (a && (std::holds_alternative<long long>(*a) || std::holds_alternative<unsigned long long>(*a))) {
          // A given precision switches zero padding off for integers, as in C: "%08.3d" with 5
          // gives five blanks and "005".
          pad(out, formatInteger(*a, s), s, s.precision < 0);
        } else {
          // A missing argument or one of the wrong type leaves a blank field of the full width, so
          // columns stay aligned.
          pad(out, u"", s, false);
        }
        break;
      case 'f': case 'F': case 'e': case 'E': case 'g': case 'G':
        a = take();
        // Integers are accepted here and converted; only text is refused.
        if (a && !std::holds_alternative<std::u16string_view>(*a) && !std::holds_alternative<std::string_view>(*a)) {
          pad(out, formatFloat(*a, s), s, true);
        } else {
          pad(out, u"", s, false);
        }
        break;
      case 'c': {
        a = take();
        std::u16string ch;
        // Keeps one UTF-16 unit, the low 16 bits of the number; an argument that is no integer
        // gives an empty field.
        if (a && std::holds_alternative<long long>(*a)) ch.push_back(static_cast<char16_t>(std::get<long long>(*a)));
        else if (a && std::holds_alternative<unsigned long long>(*a)) ch.push_back(static_cast<char16_t>(std::get<unsigned long long>(*a)));
        pad(out, ch, s, false);
        break;
      }
      case 's': case 'S': {
        a = take();
        std::u16string text;
        if (a && std::holds_alternative<std::u16string_view>(*a)) text = std::get<std::u16string_view>(*a);
        else if (a && std::holds_alternative<std::string_view>(*a)) text = fromUtf8(std::get<std::string_view>(*a));
        // Precision counts UTF-16 units after the conversion, not the bytes of a UTF-8 argument.
        if (s.precision >= 0 && static_cast<std::size_t>(s.precision) < text.size()) text.resize(static_cast<std::size_t>(s.precision));
        pad(out, text, s, false);
        break;
      }
      default:
        // An unknown conversion is copied with its flags and width and takes no value, so the next
        // field still gets its own argument.
        out.append(t.substr(start, j - start + 1));
        break;
    }
  }
  return out;
}

std::string shortestFloat(float v) {
  char buf[64];
  // Without a precision, to_chars writes the fewest digits that read back as the same float.
  // Passing v as a float matters: 0.1f gives "0.1", where its double value would need many more
  // digits.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace korva
