/*
 * Builds a TDM header in memory and writes it out as XML when the document is closed. The calls
 * must come in order: open, data file, blocks, root, then groups and their channels, with
 * properties going to the object created last. Groups and channels are checked against the numbers
 * declared for them, on creation and again on closing. A call that fails notes the first error and
 * leaves the document as it was; closing then writes nothing. The XML links its elements by ids
 * computed from their positions in the document's vectors.
 */
#include "korva/series/tdm_writer.h"

#include <charconv>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "korva/files.h"
#include "korva/text.h"

namespace korva::series::tdm {

namespace {

using Properties = std::vector<std::pair<std::u16string, std::u16string>>;

// Where one channel's values lie in the data file. The first three are in bytes, length is in
// values: value k is at blockOffset + k * blockSize + byteOffset.
struct BlockSetup {
  std::int64_t blockOffset, blockSize, byteOffset, length;
};
struct Root {
  std::u16string name, description, author;
  // The number of groups announced, not the number created so far; that is the size of
  // Document::groups.
  int groups = 0;
};
struct Group {
  std::u16string name, description;
  Properties custom;
  // Announced number of channels, the implicit one included.
  int declared = 0;
  // Positions in Document::channels. Indices stay valid when that vector grows, where pointers
  // would not.
  std::vector<std::size_t> channels;
};
struct Channel {
  std::u16string name, description, unit;
  // Unset means unknown, and the element is then left out of the XML.
  std::optional<double> minimum, maximum;
  Properties custom;
  bool implicit = false;
  std::int64_t length = 0;
  double start = 0.0, step = 0.0;
  // Index into Document::blocks, or -1 for an implicit channel, whose values are computed from
  // start and step.
  int block = -1;
};

// The kind of object that receives properties. Group and Channel mean the last one in the
// document's vector, so a property for an earlier object can't be added afterwards.
enum class Current { None, Root, Group, Channel };

// Keeps the first error, since later ones are often just its consequences. The variable must
// therefore start as Ok, and a null pointer is accepted.
void fail(std::int32_t* error, Error e) {
  if (error && *error == Ok) *error = e;
}

}  // namespace

// State between tdmwOpen and tdmwClose. An empty dataFile or root means that its setup call has
// not succeeded yet, and the order checks rely on this.
struct Document {
  std::filesystem::path path;
  std::optional<std::u16string> dataFile;
  std::vector<BlockSetup> blocks;
  std::optional<Root> root;
  std::vector<Group> groups;
  std::vector<Channel> channels;
  Current current = Current::None;
};

void DocumentDeleter::operator()(Document* d) const { delete d; }

// to_chars ignores the locale, so the decimal sign is always a point. Fifteen significant digits
// turn 0.1 into "0.1", while the float 0.1f, widened to double, gives "0.100000001490116".
std::string formatNumber(double value) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  return std::string(buf, r.ptr);
}

Handle tdmwOpen(const std::filesystem::path& headerPath, std::int32_t* error) {
  std::error_code ec;
  // A bare file name has no parent path and stands for the current directory.
  std::filesystem::path dir = headerPath.parent_path().empty() ? "." : headerPath.parent_path();
  if (headerPath.filename().empty() || !std::filesystem::is_directory(dir, ec)) {
    fail(error, CannotCreate);
    return nullptr;
  }
  // No file is created yet; a document that is dropped or fails leaves nothing behind.
  Handle h(new Document);
  h->path = headerPath;
  return h;
}

void tdmwSetupFile(Document& h, std::u16string_view dataFileName, int byteOrder, std::int32_t* error) {
  // The data file can be named only once and before the first block, because all blocks refer to
  // it.
  if (h.dataFile || !h.blocks.empty()) return fail(error, WrongOrder);
  if (byteOrder != LittleEndian || dataFileName.empty()) return fail(error, BadArgument);
  h.dataFile = std::u16string(dataFileName);
}

void tdmwSetupBlockChannel(Document& h, std::int64_t blockOffset, std::int64_t blockSize, std::int64_t byteOffset,
                           std::int64_t length, int valueType, std::int32_t* error) {
  // Blocks are closed to additions once the root exists, so the block indices that channels refer
  // to are complete by then.
  if (!h.dataFile || h.root) return fail(error, WrongOrder);
  // The 4 is the size of a Float32, the one value type accepted. A block size of 12 therefore
  // allows byte offsets up to 8. A length of 0 is valid and describes an empty series.
  if (blockOffset < 0 || blockSize < 4 || byteOffset < 0 || byteOffset + 4 > blockSize || length < 0 ||
      valueType != Float32)
    return fail(error, BadArgument);
  h.blocks.push_back({blockOffset, blockSize, byteOffset, length});
}

void tdmwCreateRoot(Document& h, std::u16string_view name, int groupCount, std::int32_t* error) {
  if (h.root) return fail(error, WrongOrder);
  if (groupCount < 1) return fail(error, BadArgument);
  h.root = Root{std::u16string(name), {}, {}, groupCount};
  h.current = Current::Root;
}

void tdmwCreateChannelGroup(Document& h, std::u16string_view name, int channelCount, std::int32_t* error) {
  if (!h.root) return fail(error, WrongOrder);
  if (channelCount < 0) return fail(error, BadArgument);
  // Refuses a group beyond the announced number at once; too few can only be noticed in tdmwClose.
  if (static_cast<int>(h.groups.size()) >= h.root->groups) return fail(error, CountMismatch);
  h.groups.push_back(Group{std::u16string(name), {}, {}, channelCount, {}});
  h.current = Current::Group;
}

namespace {
// Appends a channel to the last group and makes it the current object. The pointer returned holds
// only until the next channel is added, as the vector may then move its elements. On failure it is
// null, the error is noted and nothing has changed.
Channel* addChannel(Document& h, std::u16string_view name, std::int32_t* error) {
  if (h.groups.empty()) {
    fail(error, WrongOrder);
    return nullptr;
  }
  Group& g = h.groups.back();
  if (static_cast<int>(g.channels.size()) >= g.declared) {
    fail(error, CountMismatch);
    return nullptr;
  }
  // The index is taken before the channel is appended, so it is the position the new channel is
  // about to get.
  g.channels.push_back(h.channels.size());
  h.channels.emplace_back();
  h.channels.back().name = std::u16string(name);
  h.current = Current::Channel;
  return &h.channels.back();
}
}  // namespace

void tdmwCreateImplicitChannelDouble(Document& h, std::u16string_view name, std::int64_t length, int representation,
                                     double start, double step, std::int32_t* error) {
  // Checked before addChannel, so a bad argument leaves no half-filled channel in the group.
  if (length < 0 || representation != 0) return fail(error, BadArgument);
  Channel* c = addChannel(h, name, error);
  if (!c) return;
  c->implicit = true;
  c->length = length;
  c->start = start;
  c->step = step;
  // With no values there is no last one, and the extremes stay unset.
  if (length > 0) {
    // Exact from the generation parameters, not from a running sum.
    double last = start + static_cast<double>(length - 1) * step;
    // A falling channel has its extremes the other way round: start 0, step -0.5 and length 5 give
    // a last value of -2, so the minimum is -2 and the maximum 0.
    c->minimum = step >= 0 ? start : last;
    c->maximum = step >= 0 ? last : start;
  }
}

void tdmwCreateChannel(Document& h, std::u16string_view name, int block, std::int32_t* error) {
  if (block < 0 || block >= static_cast<int>(h.blocks.size())) return fail(error, BadArgument);
  Channel* c = addChannel(h, name, error);
  if (!c) return;
  c->block = block;
  // The row count is taken from the block, so the channel and the block it points to can't
  // disagree.
  c->length = h.blocks[static_cast<std::size_t>(block)].length;
}

// Sets a property of the current object; setting it again replaces the value. Author is taken only
// by the root and UnitString only by a channel, so the root's author has to be set before the
// first group is created.
void tdmwAddPropertyString(Document& h, int property, std::u16string_view value, std::int32_t* error) {
  switch (h.current) {
    case Current::None: return fail(error, NoObject);
    case Current::Root:
      if (property == Description) h.root->description = value;
      else if (property == Author) h.root->author = value;
      else fail(error, NoObject);
      return;
    case Current::Group:
      if (property == Description) h.groups.back().description = value;
      else fail(error, NoObject);
      return;
    case Current::Channel:
      if (property == Description) h.channels.back().description = value;
      else if (property == UnitString) h.channels.back().unit = value;
      else fail(error, NoObject);
      return;
  }
}

// Replaces any value already there, including the extremes an implicit channel worked out for
// itself.
void tdmwAddPropertyDouble(Document& h, int property, double value, std::int32_t* error) {
  if (h.current != Current::Channel) return fail(error, NoObject);
  if (property == Minimum) h.channels.back().minimum = value;
  else if (property == Maximum) h.channels.back().maximum = value;
  else fail(error, NoObject);
}

// Custom properties are appended in call order and a repeated name is kept twice. The root takes
// none.
void tdmwAddCustomPropertyString(Document& h, std::u16string_view name, std::u16string_view value, std::int32_t* error) {
  if (name.empty()) return fail(error, BadArgument);
  if (h.current == Current::Group) h.groups.back().custom.emplace_back(name, value);
  else if (h.current == Current::Channel) h.channels.back().custom.emplace_back(name, value);
  else fail(error, NoObject);
}

namespace {

// Declared ahead because link, defined first, calls it.
std::string links(const std::vector<int>& ids);
std::string link(std::initializer_list<int> ids) { return links(std::vector<int>(ids)); }
// Ids 3 and 4 give #xpointer(id("usi3") id("usi4")); an empty list gives #xpointer().
std::string links(const std::vector<int>& ids) {
  std::string s = "#xpointer(";
  for (std::size_t i = 0; i < ids.size(); ++i) s += (i ? " id(\"usi" : "id(\"usi") + std::to_string(ids[i]) + "\")";
  return s + ")";
}

// pugixml copies the string and escapes it on saving, so callers may pass temporaries and raw
// text.
void text(pugi::xml_node parent, const char* name, const std::string& value) {
  parent.append_child(name).text().set(value.c_str());
}
void text(pugi::xml_node parent, const char* name, std::u16string_view value) { text(parent, name, toUtf8(value)); }

void attributes(pugi::xml_node parent, const Properties& custom) {
  // Without custom properties the list element is left out altogether.
  if (custom.empty()) return;
  pugi::xml_node list = parent.append_child("instance_attributes");
  for (const auto& [name, value] : custom) {
    pugi::xml_node a = list.append_child("string_attribute");
    a.append_attribute("name").set_value(toUtf8(name).c_str());
    a.append_child("s").text().set(toUtf8(value).c_str());
  }
}

// Needs dataFile and root to be set, as both are dereferenced unchecked; tdmwClose makes sure of
// that before calling.
std::string xml(const Document& h) {
  pugi::xml_document doc;
  // With a declaration node of its own in the document, pugixml doesn't add its default one on
  // saving.
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  decl.append_attribute("standalone") = "no";
  pugi::xml_node tdm = doc.append_child("usi:tdm");
  tdm.append_attribute("xmlns:usi") = "http://www.ni.com/Schemas/USI/1_0";
  tdm.append_attribute("version") = "1.0";
  pugi::xml_node documentation = tdm.append_child("usi:documentation");
  text(documentation, "usi:exporter", std::string("KORVAmon"));
  text(documentation, "usi:exporterVersion", std::string("5.5g"));
  pugi::xml_node model = tdm.append_child("usi:model");
  model.append_attribute("modelName") = "TDM data model";
  model.append_attribute("modelVersion") = "1.0";
  model.append_child("usi:include").append_attribute("nsUri") = "http://www.ni.com/DataModels/USI/TDM/1_0";

  pugi::xml_node file = tdm.append_child("usi:include").append_child("file");
  file.append_attribute("byteOrder") = "littleEndian";
  file.append_attribute("url") = toUtf8(*h.dataFile).c_str();
  for (std::size_t i = 0; i < h.blocks.size(); ++i) {
    const BlockSetup& b = h.blocks[i];
    pugi::xml_node e = file.append_child("block_bm");
    e.append_attribute("byteOffset") = std::to_string(b.byteOffset).c_str();
    e.append_attribute("blockOffset") = std::to_string(b.blockOffset).c_str();
    e.append_attribute("blockSize") = std::to_string(b.blockSize).c_str();
    // Blocks have ids of their own, "inc" and the index, which the value sequences name in their
    // external attribute.
    e.append_attribute("id") = ("inc" + std::to_string(i)).c_str();
    e.append_attribute("length") = std::to_string(b.length).c_str();
    e.append_attribute("valueType") = "eFloat32Usi";
  }

  // Ids: the root, the groups, the channels, then per channel its submatrix, local column and
  // value sequence.
  const int rootId = 1;
  // With one group and three channels the root is 1, the group 2 and the channels 3 to 5. The
  // parts start at 6: channel 0 has submatrix 6, column 7 and sequence 8, channel 1 has 9 to 11.
  // Links are written before their targets exist, so any change here must keep the ranges apart.
  auto groupId = [&](std::size_t g) { return 2 + static_cast<int>(g); };
  const int firstChannel = 2 + static_cast<int>(h.groups.size());
  auto channelId = [&](std::size_t c) { return firstChannel + static_cast<int>(c); };
  const int firstPart = firstChannel + static_cast<int>(h.channels.size());
  auto submatrixId = [&](std::size_t c) { return firstPart + 3 * static_cast<int>(c); };
  auto columnId = [&](std::size_t c) { return submatrixId(c) + 1; };
  auto sequenceId = [&](std::size_t c) { return submatrixId(c) + 2; };
  auto id = [](pugi::xml_node e, int n) { e.append_attribute("id") = ("usi" + std::to_string(n)).c_str(); };

  pugi::xml_node data = tdm.append_child("usi:data");
  pugi::xml_node root = data.append_child("tdm_root");
  id(root, rootId);
  text(root, "name", h.root->name);
  text(root, "description", h.root->description);
  text(root, "title", h.root->name);
  text(root, "author", h.root->author);
  std::vector<int> groupIds;
  for (std::size_t g = 0; g < h.groups.size(); ++g) groupIds.push_back(groupId(g));
  text(root, "channelgroups", links(groupIds));

  // The group of each channel, filled by the loop over the groups and read by both channel loops
  // below. addChannel enters every channel in exactly one group, so no entry keeps its initial
  // value.
  std::vector<std::size_t> groupOf(h.channels.size());
  for (std::size_t g = 0; g < h.groups.size(); ++g) {
    const Group& group = h.groups[g];
    pugi::xml_node e = data.append_child("tdm_channelgroup");
    id(e, groupId(g));
    text(e, "name", group.name);
    text(e, "description", group.description);
    attributes(e, group.custom);
    text(e, "root", link({rootId}));
    std::vector<int> ch, sub;
    for (std::size_t c : group.channels) {
      groupOf[c] = g;
      ch.push_back(channelId(c));
      sub.push_back(submatrixId(c));
    }
    text(e, "channels", links(ch));
    text(e, "submatrices", links(sub));
  }
  for (std::size_t c = 0; c < h.channels.size(); ++c) {
    const Channel& ch = h.channels[c];
    pugi::xml_node e = data.append_child("tdm_channel");
    id(e, channelId(c));
    text(e, "name", ch.name);
    text(e, "description", ch.description);
    text(e, "unit_string", ch.unit);
    if (ch.minimum) text(e, "minimum", formatNumber(*ch.minimum));
    if (ch.maximum) text(e, "maximum", formatNumber(*ch.maximum));
    // Must agree with the sequence element below: computed values are doubles, those in the data
    // file 4-byte floats.
    text(e, "datatype", std::string(ch.implicit ? "DT_DOUBLE" : "DT_FLOAT"));
    attributes(e, ch.custom);
    text(e, "group", link({groupId(groupOf[c])}));
    text(e, "local_columns", link({columnId(c)}));
  }
  // Each channel gets a submatrix of its own with a single column, so each can state its own
  // number of rows.
  for (std::size_t c = 0; c < h.channels.size(); ++c) {
    const Channel& ch = h.channels[c];
    pugi::xml_node sub = data.append_child("submatrix");
    id(sub, submatrixId(c));
    text(sub, "name", ch.name);
    text(sub, "measurement", link({groupId(groupOf[c])}));
    text(sub, "number_of_rows", std::to_string(ch.length));
    text(sub, "local_columns", link({columnId(c)}));

    pugi::xml_node col = data.append_child("localcolumn");
    id(col, columnId(c));
    text(col, "name", ch.name);
    text(col, "measurement_quantity", link({channelId(c)}));
    text(col, "submatrix", link({submatrixId(c)}));
    text(col, "global_flag", std::string("15"));
    text(col, "independent", std::string(ch.implicit ? "1" : "0"));
    text(col, "sequence_representation", std::string(ch.implicit ? "implicit_linear" : "explicit"));
    // Start and step, separated by a space, such as "0 0.001". An implicit channel carries them
    // twice, in its column and as the content of its sequence.
    const std::string parameters = formatNumber(ch.start) + " " + formatNumber(ch.step);
    if (ch.implicit) text(col, "generation_parameters", parameters);
    text(col, "values", link({sequenceId(c)}));

    pugi::xml_node seq = data.append_child(ch.implicit ? "double_sequence" : "float_sequence");
    id(seq, sequenceId(c));
    pugi::xml_node values = seq.append_child("values");
    // An explicit channel stores no values in the XML, only the id of the block that locates them
    // in the data file.
    if (ch.implicit) values.text().set(parameters.c_str());
    else values.append_attribute("external") = ("inc" + std::to_string(ch.block)).c_str();
  }

  std::ostringstream out;
  doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
  return out.str();
}

}  // namespace

// Takes the handle over, so the document is freed on return whether or not the header was written;
// a failed close can't be repeated.
void tdmwClose(Handle h, std::int32_t* error) {
  if (!h) return fail(error, BadArgument);
  // A description with a failed call would point readers at the wrong values.
  if (error && *error != Ok) return;
  // Too many groups or channels were already refused on creation, so a difference here means too
  // few.
  if (!h->dataFile || !h->root || static_cast<int>(h->groups.size()) != h->root->groups) return fail(error, CountMismatch);
  for (const Group& g : h->groups)
    if (static_cast<int>(g.channels.size()) != g.declared) return fail(error, CountMismatch);
  // The XML is completed in memory first, and the header path is touched only by the call that
  // follows.
  std::string text = xml(*h);
  if (!atomicReplace(h->path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
    fail(error, CannotCreate);
}

}  // namespace korva::series::tdm
