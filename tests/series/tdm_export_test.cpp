/*
 * Exports small series files to a TDM header and reads the result back as an independent reader
 * would, so that both the XML and the byte positions it gives are checked. A test puts s.MWF, and
 * where needed the information file s.MWI, into the fixture's directory, then runs the export,
 * then calls readTdm on s.tdm. readTdm resolves the links between the XML objects and loads the
 * floats from the data file that the header names. The tests compare these with sample(), the
 * function that also produced the stored values. Refused and failed exports are checked by return
 * code and refusal reason instead.
 */
#include <gtest/gtest.h>

#include <map>

#include <pugixml.hpp>

#include "exchange_fixtures.h"
#include "korva/le.h"
#include "korva/series/tdm_export.h"
#include "korva/test_support.h"
#include "series_fixtures.h"

using namespace korva;
using namespace korva::series;
using namespace korva::series::exchange;

namespace {

// What a TDM reader sees: it follows the links from the root and takes each channel's values
// from its block in the data file.
struct Channel {
  std::string name, description, unit, datatype;
  // Empty when the header has no such element, which keeps a missing limit apart from a limit of
  // 0.
  std::optional<double> minimum, maximum;
  std::map<std::string, std::string> custom;
  std::vector<double> values;
  std::string generation;  // implicit channels: "start step"
};
struct Read {
  std::string rootName, author, groupName, groupDescription;
  std::map<std::string, std::string> groupCustom;
  std::vector<Channel> channels;
  // One entry for each block_bm element in document order; the implicit time channel adds none.
  std::vector<std::array<long long, 4>> blocks;  // blockOffset, blockSize, byteOffset, length
};

// Returns the ids in link order. In #xpointer(id("usi1")) the mark id(" is found at 10, the id
// starts at 14 and its closing quote is at 18, so substr(14, 4) gives usi1. A link without ids
// gives an empty vector.
std::vector<std::string> targets(const std::string& link) {
  // #xpointer(id("usi1") id("usi2"))
  std::vector<std::string> ids;
  EXPECT_TRUE(link.starts_with("#xpointer(")) << link;
  for (std::size_t at = link.find("id(\""); at != std::string::npos; at = link.find("id(\"", at + 1)) {
    std::size_t end = link.find('"', at + 4);
    ids.push_back(link.substr(at + 4, end - at - 4));
  }
  return ids;
}

// Collects the string attributes of a group or channel by name. A node without instance_attributes
// gives an empty map, because pugixml lets a null node be searched like an empty one. The map is
// sorted by name, so comparisons with it do not check the order in the file.
std::map<std::string, std::string> customOf(pugi::xml_node n) {
  std::map<std::string, std::string> out;
  for (pugi::xml_node a : n.child("instance_attributes").children("string_attribute"))
    out[a.attribute("name").value()] = a.child("s").text().get();
  return out;
}

// The checks in here are EXPECT, not ASSERT, because ASSERT needs a function that returns void.
// Reading therefore goes on after a failed check, and steps that depend on an earlier one need
// their own guard.
Read readTdm(const std::filesystem::path& tdmPath) {
  Read r;
  pugi::xml_document doc;
  pugi::xml_parse_result ok = doc.load_file(tdmPath.c_str());
  EXPECT_TRUE(ok) << ok.description();
  pugi::xml_node tdm = doc.child("usi:tdm");
  EXPECT_STREQ(tdm.attribute("xmlns:usi").value(), "http://www.ni.com/Schemas/USI/1_0");
  EXPECT_TRUE(tdm.child("usi:documentation"));
  EXPECT_STREQ(tdm.child("usi:model").child("usi:include").attribute("nsUri").value(),
               "http://www.ni.com/DataModels/USI/TDM/1_0");
  pugi::xml_node file = tdm.child("usi:include").child("file");
  EXPECT_STREQ(file.attribute("byteOrder").value(), "littleEndian");
  EXPECT_EQ(file.child("block").type(), pugi::node_null);  // interleaved values need block_bm
  // The url is resolved against the directory of the header, so header and data file are found as
  // a pair wherever the temporary directory lies.
  auto data = readFile(tdmPath.parent_path() / file.attribute("url").value());
  EXPECT_TRUE(data.has_value());
  std::map<std::string, pugi::xml_node> blocks, objects;
  for (pugi::xml_node b : file.children("block_bm")) {
    blocks[b.attribute("id").value()] = b;
    EXPECT_STREQ(b.attribute("valueType").value(), "eFloat32Usi");
    r.blocks.push_back({b.attribute("blockOffset").as_llong(), b.attribute("blockSize").as_llong(),
                        b.attribute("byteOffset").as_llong(), b.attribute("length").as_llong()});
  }
  // Index the objects before following a link: a link may point forward or backward in the
  // document, and the channel, column and submatrix objects refer to each other in both
  // directions.
  for (pugi::xml_node n : tdm.child("usi:data").children()) objects[n.attribute("id").value()] = n;
  // Turns the link text in a child element into the nodes it names, in the same order. An unknown
  // id is reported and yields a null node, whose children and texts then read as empty.
  auto follow = [&](pugi::xml_node from, const char* field) {
    std::vector<pugi::xml_node> out;
    for (const auto& id : targets(from.child(field).text().get())) {
      EXPECT_TRUE(objects.count(id)) << id;
      out.push_back(objects[id]);
    }
    return out;
  };
  pugi::xml_node root = tdm.child("usi:data").child("tdm_root");
  r.rootName = root.child("name").text().get();
  r.author = root.child("author").text().get();
  auto groups = follow(root, "channelgroups");
  EXPECT_EQ(groups.size(), 1u);
  // The size check above does not stop the function, so this return keeps groups[0] from being
  // read when the link gave nothing.
  if (groups.empty()) return r;
  pugi::xml_node group = groups[0];
  r.groupName = group.child("name").text().get();
  r.groupDescription = group.child("description").text().get();
  r.groupCustom = customOf(group);
  for (pugi::xml_node ch : follow(group, "channels")) {
    Channel c;
    c.name = ch.child("name").text().get();
    c.description = ch.child("description").text().get();
    c.unit = ch.child("unit_string").text().get();
    c.datatype = ch.child("datatype").text().get();
    if (ch.child("minimum")) c.minimum = ch.child("minimum").text().as_double();
    if (ch.child("maximum")) c.maximum = ch.child("maximum").text().as_double();
    c.custom = customOf(ch);
    // The links must hold in both directions: the group lists the channel and the channel names
    // the group. The same is checked below between the channel and its column.
    EXPECT_EQ(follow(ch, "group")[0], group);
    pugi::xml_node column = follow(ch, "local_columns")[0];
    EXPECT_EQ(follow(column, "measurement_quantity")[0], ch);
    pugi::xml_node submatrix = follow(column, "submatrix")[0];
    // The row count belongs to the submatrix, not to the values. It sets how many values an
    // implicit channel has and must equal the block length of an explicit one.
    const long long rows = submatrix.child("number_of_rows").text().as_llong();
    pugi::xml_node sequence = follow(column, "values")[0];
    if (std::string(column.child("sequence_representation").text().get()) == "implicit_linear") {
      c.generation = column.child("generation_parameters").text().get();
      EXPECT_EQ(std::string(sequence.name()), "double_sequence");
      // The start and step stand in two places, in the column and in its sequence, and both must
      // have the same text.
      EXPECT_EQ(c.generation, sequence.child("values").text().get());
      double start = 0, step = 0;
      std::sscanf(c.generation.c_str(), "%lf %lf", &start, &step);
      // Each value is computed from its index and not by adding up steps, so rounding does not
      // accumulate. With "0 0.01" and 100 rows the last value is 99 * 0.01.
      for (long long k = 0; k < rows; ++k) c.values.push_back(start + static_cast<double>(k) * step);
    } else {
      EXPECT_EQ(std::string(column.child("sequence_representation").text().get()), "explicit");
      EXPECT_EQ(std::string(sequence.name()), "float_sequence");
      // The external attribute holds the id of a block_bm element. An id that is not in the map
      // gives a null node, which the next check reports.
      pugi::xml_node b = blocks[sequence.child("values").attribute("external").value()];
      EXPECT_TRUE(b) << "no block";
      const long long length = b.attribute("length").as_llong();
      EXPECT_EQ(length, rows);
      // The test of data keeps a missing data file from being dereferenced, since the check on it
      // above does not end the function.
      for (long long k = 0; k < length && data; ++k) {
        // The values are interleaved, so one channel's values lie blockSize bytes apart. For the
        // block {700, 8, 4, 100} the value at k = 2 is at 700 + 4 + 2 * 8 = 720.
        std::size_t at = static_cast<std::size_t>(b.attribute("blockOffset").as_llong() +
                                                  b.attribute("byteOffset").as_llong() +
                                                  k * b.attribute("blockSize").as_llong());
        c.values.push_back(le::f32(*data, at));
      }
    }
    r.channels.push_back(c);
  }
  return r;
}

// Value of scan k, counted from 1, in channel i. The first channel rises and the second falls, so
// their extremes lie at opposite ends. The second is seldom a short decimal: scan 100 gives 100 -
// 10000 / 7, about -1328.571, which tests the digits of the written limits.
float sample(std::uint32_t k, int i) { return i == 0 ? 0.5f * static_cast<float>(k) : 100.0f - static_cast<float>(k * k) / 7.0f; }

// One export in its own directory. The directory must be declared before mwf, whose initializer
// uses it. The export sets refusal, so a test can tell the reasons for a cancelled run apart.
struct Fixture {
  test::TempDir dir;
  Languages languages;
  SeriesReader reader;
  std::filesystem::path mwf = dir / "s.MWF";
  TdmRefusal refusal = TdmRefusal::None;
  int run() { return exportTdm(reader, mwf, languages.english, refusal); }
};

// Two channels of 4-byte floats make a scan of 8 bytes, which is the block size the tests expect.
// The default interval shows up as a time step of 0.01 s.
const SeriesHeader kTwo = headerOf({{u'P', 1, u"bar"}, {u'T', 2, u"\u00B0C"}});

// An information file as the series information step writes it.
const std::u16string kInformation =
    u"Company             :  ACME Hydraulics\r\n"
    u"Instrument          :  KV-100  version  1.2a\r\n"
    u"Serialnumber        :  4711\r\n"
    u"\r\n"
    u"Name Measurement    :  Pump test\r\n"
    u"Directory           :  /data\r\n"
    u"Filename            :  s.MWF\r\n"
    u"Measurement from    :  5.3.2013 9:07\r\n"
    u"Scanning rate       :  10 ms\r\n"
    u"Storing time        :  0.990 sec\r\n"
    u"Data records        :  100\r\n"
    u"Channels            :  P1 T2 \r\n"
    u"Trigger             :  NONE\r\n"
    u"Commentary          :  \r\n"
    u"first line\r\n"
    u"second line\r\n"
    u"\r\n"
    u"\r\n"
    u"Variable                      :  P1\r\n"
    u"Unit                          :  bar\r\n"
    u"Name of channel               :  Pump inlet\r\n"
    u"Channel                       :  1\r\n"
    u"SKEN                          :  yes\r\n"
    u"Individ. Scan.rate            :  no\r\n"
    u"Signal type                   :  4-20 mA\r\n"
    u"Meas.Range/calibr.value       :  0-10\r\n"
    u"Zero point alignment          :  0.000 bar\r\n"
    u"Filter settings               :  \r\n"
    u"Linearisation                 :  no\r\n"
    u"\r\n"
    u"Variable                      :  T2\r\n"
    u"Unit                          :  \u00B0C\r\n"
    u"Name of channel               :  -\r\n"
    u"Channel                       :  2\r\n"
    u"SKEN                          :  no\r\n"
    u"Individ. Scan.rate            :  no\r\n"
    u"Signal type                   :  \r\n"
    u"Meas.Range/calibr.value       :  \r\n"
    u"Zero point alignment          :  1.500 \u00B0C\r\n"
    u"Filter settings               :  \r\n"
    u"Linearisation                 :  no\r\n"
    u"\r\n\r\n"
    u"created with  KORVAmon  version 5.5g\r\n";

}  // namespace

TEST(TdmExport, TwoChannelsWithoutInformationFile) {
  Fixture f;
  writeSeries(f.mwf, kTwo, 100, sample);
  ASSERT_EQ(f.run(), 0);
  Read r = readTdm(f.dir / "s.tdm");
  // Both blocks start at the first data byte, 700, and step by a whole scan of 8 bytes. The byte
  // offsets 0 and 4 pick the channel within the scan.
  EXPECT_EQ(r.blocks, (std::vector<std::array<long long, 4>>{{700, 8, 0, 100}, {700, 8, 4, 100}}));
  EXPECT_EQ(r.rootName, "Data file: ");
  EXPECT_EQ(r.author, "");
  EXPECT_EQ(r.groupName, "s");
  EXPECT_TRUE(r.groupCustom.empty());
  // The time channel comes first, ahead of the two stored ones. It is generated and not stored,
  // which is why there are three channels but two blocks.
  ASSERT_EQ(r.channels.size(), 3u);
  const Channel& t = r.channels[0];
  EXPECT_EQ(t.name, "Zeit");
  EXPECT_EQ(t.unit, "sec");
  EXPECT_EQ(t.generation, "0 0.01");
  ASSERT_EQ(t.values.size(), 100u);
  EXPECT_EQ(t.minimum, 0.0);
  // The first scan is at time 0, so 100 scans end after 99 steps.
  EXPECT_EQ(t.maximum, 99 * 0.01);
  const char* names[] = {"P1", "T2"};
  const char* units[] = {"bar", "\u00B0C"};
  for (int i = 0; i < 2; ++i) {
    const Channel& c = r.channels[static_cast<std::size_t>(i) + 1];
    EXPECT_EQ(c.name, names[i]);
    EXPECT_EQ(c.description, "");
    EXPECT_EQ(c.unit, units[i]);
    EXPECT_EQ(c.datatype, "DT_FLOAT");
    ASSERT_EQ(c.values.size(), 100u);
    // Start values outside the range of sample(), so the first scan replaces both.
    float lo = 1e30f, hi = -1e30f;
    for (std::uint32_t k = 1; k <= 100; ++k) {
      ASSERT_EQ(c.values[k - 1], sample(k, i)) << i << " " << k;
      lo = std::min(lo, sample(k, i));
      hi = std::max(hi, sample(k, i));
    }
    // 15 significant digits give the single-precision value back exactly.
    ASSERT_TRUE(c.minimum && c.maximum);
    EXPECT_EQ(static_cast<float>(*c.minimum), lo);
    EXPECT_EQ(static_cast<float>(*c.maximum), hi);
  }
}

// Limits and record count must come out the same wherever a read ends, even in the middle of a
// float or a scan.
TEST(TdmExport, RangesAndRecordsDoNotDependOnTheChunk) {
  // Records of 8 bytes against chunks that split them anywhere; a partial record at the end.
  auto run = [](std::size_t chunk) {
    // A new fixture for each chunk size, so that no header from an earlier run can be read by
    // mistake. The result holds the blocks and the limits of the three channels, which is what
    // reading the data determines.
    Fixture f;
    writeSeries(f.mwf, kTwo, 100, sample);
    auto bytes = *readFile(f.mwf);
    // 100 scans take 800 bytes; with three more, 803 / 8 still gives 100 whole records.
    bytes.insert(bytes.end(), {1, 2, 3});
    f.dir.write("s.MWF", bytes);
    f.reader.chunk = chunk;
    EXPECT_EQ(f.run(), 0);
    Read r = readTdm(f.dir / "s.tdm");
    std::vector<std::optional<double>> ranges;
    for (const Channel& c : r.channels) ranges.insert(ranges.end(), {c.minimum, c.maximum});
    return std::pair(r.blocks, ranges);
  };
  const auto reference = run(kSeriesChunk);
  ASSERT_EQ(reference.first.size(), 2u);
  EXPECT_EQ(reference.first[0][3], 100);
  // 1 and 3 are smaller than a float, 8 is exactly one scan, 9 moves the split by one byte with
  // each read, and 4096 is more than the whole file of 1503 bytes.
  for (std::size_t chunk : {1, 3, 8, 9, 4096}) EXPECT_EQ(run(chunk), reference) << chunk;
}

TEST(TdmExport, TimeAxisAndRecordCount) {
  struct Case {
    const char* what;
    // Milliseconds, or microseconds when the flag is set: 500 becomes a step of 0.0005 s and 2000
    // without the flag a step of 2 s.
    std::uint32_t interval;
    std::uint8_t flags;
    // When false, the stored scan count is 0 and the count has to follow from the file length: 7
    // scans and the tail are 59 bytes, and 59 / 8 gives 7.
    bool scanCountField;
    std::string generation;
    std::size_t scans;
  } cases[] = {
      {"microseconds", 500, kFlagMicroseconds, true, "0 0.0005", 10},
      {"scan count 0 reads to the end", 2000, 0, false, "0 2", 7},
  };
  for (const Case& c : cases) {
    Fixture f;
    writeSeries(f.mwf, headerOf({{u'P', 1, u"bar"}, {u'T', 2, u"\u00B0C"}}, c.interval, c.flags),
                static_cast<std::uint32_t>(c.scans), sample, c.scanCountField);
    // A partial record at the end is no value.
    { std::vector<std::uint8_t> tail = {1, 2, 3};
      auto bytes = *readFile(f.mwf);
      bytes.insert(bytes.end(), tail.begin(), tail.end());
      f.dir.write("s.MWF", bytes); }
    ASSERT_EQ(f.run(), 0) << c.what;
    Read r = readTdm(f.dir / "s.tdm");
    ASSERT_EQ(r.channels.size(), 3u);
    EXPECT_EQ(r.channels[0].generation, c.generation) << c.what;
    EXPECT_EQ(r.channels[0].values.size(), c.scans) << c.what;
    EXPECT_EQ(r.channels[2].values.size(), c.scans) << c.what;
    // The last value shows that the tail was not taken for a scan. With 7 scans it is 100 - 49 / 7
    // = 93.
    EXPECT_EQ(r.channels[2].values.back(), sample(static_cast<std::uint32_t>(c.scans), 1)) << c.what;
  }
}

TEST(TdmExport, PropertiesFromTheInformationFileInEitherEncoding) {
  std::string eightBit;
  // Narrowing works because the text has no character above U+00FF; the degree sign becomes the
  // single byte B0.
  for (char16_t c : kInformation) eightBit.push_back(static_cast<char>(c));
  for (bool utf16 : {true, false}) {
    SCOPED_TRACE(utf16 ? "UTF-16" : "8-bit");
    Fixture f;
    // Five scans are written although the information file says 100. The property "Data records"
    // below is still 100, so it is copied from the file and not counted.
    writeSeries(f.mwf, kTwo, 5, sample);
    f.dir.write("s.MWI", utf16 ? utf16File(kInformation) : std::vector<std::uint8_t>(eightBit.begin(), eightBit.end()));
    ASSERT_EQ(f.run(), 0);
    Read r = readTdm(f.dir / "s.tdm");
    EXPECT_EQ(r.author, "ACME Hydraulics");
    // XML readers see every line end as LF.
    EXPECT_EQ(r.groupDescription, "first line\nsecond line\n\n\n");
    // The whole map is compared, so an extra entry would fail as well. Company is the author,
    // Directory and Filename are left out, and Channels appears as Meas.Channels. The blank at the
    // end of "P1 T2 " is kept.
    EXPECT_EQ(r.groupCustom, (std::map<std::string, std::string>{
                                 {"Instrument", "KV-100  version  1.2a"}, {"Serialnumber", "4711"},
                                 {"Name Measurement", "Pump test"}, {"Measurement from", "5.3.2013 9:07"},
                                 {"Scanning rate", "10 ms"}, {"Storing time", "0.990 sec"},
                                 {"Data records", "100"}, {"Meas.Channels", "P1 T2 "}, {"Trigger", "NONE"}}));
    ASSERT_EQ(r.channels.size(), 3u);
    EXPECT_EQ(r.channels[1].name, "Pump inlet");
    EXPECT_EQ(r.channels[1].description, "P1");
    // Variable, Unit and Name of channel are not repeated here. An entry with an empty value, such
    // as Filter settings, stays as an empty string.
    EXPECT_EQ(r.channels[1].custom,
              (std::map<std::string, std::string>{{"Channel", "1"}, {"SKEN", "yes"}, {"Individ. Scan.rate", "no"},
                                                  {"Signal type", "4-20 mA"}, {"Meas.Range/calibr.value", "0-10"},
                                                  {"Zero point alignment", "0.000 bar"}, {"Filter settings", ""},
                                                  {"Linearisation", "no"}}));
    // "-" is no name: the designation names the channel and there is no description.
    EXPECT_EQ(r.channels[2].name, "T2");
    EXPECT_EQ(r.channels[2].description, "");
    // The header holds UTF-8, so the degree sign must come out the same from UTF-16 and from the
    // 8-bit file.
    EXPECT_EQ(r.channels[2].custom.at("Zero point alignment"), "1.500 \u00B0C");
  }
}

// A refusal is not an open error: the code is that of a cancelled run, the reason is in refusal,
// and no header may be left behind.
TEST(TdmExport, FilesThatCannotBeDescribed) {
  using namespace korva::series::fixtures;
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    TdmRefusal refusal;
  } cases[] = {
      {"oldest DOS layout", [] { auto b = oldestHeader(100, {{u'P', 1}}); values(b, {1.0f}); return b.data(); }(),
       TdmRefusal::OldFormat},
      {"version mark below 5", [] { General g; g.version = 0x34; auto b = currentHeader(g, {{u'P', 1}}); return b.data(); }(),
       TdmRefusal::OldFormat},
      {"DOS 5.1", [] { General g; g.version = 'Q'; auto b = dos5Header(g, {{u'P', 1}}); values(b, {1.0f}); return b.data(); }(),
       TdmRefusal::OldFormat},
      {"individual scan rates", [] {
         // The qualifier is needed, because Channel alone would be ambiguous with the struct at
         // the top of this file.
         fixtures::Channel slow{u'T', 1};
         // This channel is stored on every second scan, so the distance between its values is not
         // one fixed scan size.
         slow.divisor = 2;
         auto b = currentHeader(General{}, {{u'P', 1}, slow});
         values(b, {1.0f, 2.0f, 3.0f});
         return b.data();
       }(), TdmRefusal::IndividualRates},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.dir.write("s.MWF", c.bytes);
    EXPECT_EQ(f.run(), kCodeCancelled) << c.what;
    EXPECT_EQ(f.refusal, c.refusal) << c.what;
    EXPECT_FALSE(std::filesystem::exists(f.dir / "s.tdm")) << c.what;
  }
  EXPECT_EQ(tdmRefusalText(lang::German, TdmRefusal::OldFormat).text,
            u"Datei im \u00E4lteren KORVAmonsys/WIN- Format. Konvertieren nicht m\u00F6glich");
  EXPECT_EQ(tdmRefusalText(9, TdmRefusal::OldFormat).caption, u"Error");
}

TEST(TdmExport, Version4CopyIsDescribedThroughItsOwnHeaderLength) {
  using namespace korva::series::fixtures;
  General g;
  g.version = 0x40;
  g.scanCount = 2;
  auto b = win34Header(g, {{u'P', 1, u"bar"}, {u'T', 1, u"K"}});
  // Stored scan by scan: 1 and 2 belong to the first, 3 and 4 to the second. The second channel is
  // therefore 2 and 4, read at 384 + 4 and 384 + 4 + 8.
  values(b, {1.0f, 2.0f, 3.0f, 4.0f});
  Fixture f;
  f.dir.write("s.MWF", b.data());
  ASSERT_EQ(f.run(), 0);
  Read r = readTdm(f.dir / "s.tdm");
  EXPECT_EQ(r.blocks, (std::vector<std::array<long long, 4>>{{384, 8, 0, 2}, {384, 8, 4, 2}}));
  ASSERT_EQ(r.channels.size(), 3u);
  EXPECT_EQ(r.channels[2].values, (std::vector<double>{2.0, 4.0}));
}

TEST(TdmExport, FailuresAreReported) {
  Fixture f;
  EXPECT_EQ(f.run(), kCodeCannotOpen);  // no file
  // The series file exists from here on, so the source is no longer the reason for the failure
  // that follows.
  writeSeries(f.mwf, kTwo, 3, sample);
  std::filesystem::create_directory(f.dir / "s.tdm");  // the header cannot take its place
  EXPECT_EQ(f.run(), kCodeCannotOpen);
}
