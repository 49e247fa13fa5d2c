/*
 * Checks the file layer on real files in a temporary directory: exclusive opening, buffered
 * reading, extension case, replacement of whole files, and the directory and file time helpers.
 * ExclusiveFile and AtomicFile work against each other here, since a file held by one must be
 * refused to the other unless the caller says it owns the lock. An AtomicFile goes through open,
 * write and commit; leaving its scope without a commit drops the new content. Several tests count
 * directory entries to prove that no temporary file stays behind.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "korva/directories.h"
#include "korva/files.h"
#include "korva/test_support.h"

using namespace korva;

TEST(ExclusiveFile, SecondOpenFailsUntilTheFirstCloses) {
  test::TempDir dir;
  auto path = dir.write("a.bin", {1, 2, 3});
  ExclusiveFile first, second;
  ASSERT_TRUE(first.open(path, ExclusiveFile::Mode::Read));
  EXPECT_FALSE(second.open(path, ExclusiveFile::Mode::Read));
  // Create would empty the file if it truncated before taking the lock; the size of 3 checked next
  // shows that it did not.
  EXPECT_FALSE(second.open(path, ExclusiveFile::Mode::Create)) << "a held file must not be truncated";
  EXPECT_EQ(first.size(), 3u);
  first.close();
  EXPECT_TRUE(second.open(path, ExclusiveFile::Mode::Read));
}

TEST(BufferedReader, ReadsSequentiallyAcrossBufferEdges) {
  test::TempDir dir;
  std::vector<std::uint8_t> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  auto path = dir.write("d.bin", data);
  ExclusiveFile f;
  ASSERT_TRUE(f.open(path, ExclusiveFile::Mode::Read));
  // The buffer of 64 is no multiple of the 13-byte chunk: four chunks use 52 bytes, so the fifth
  // has to join 12 bytes of one buffer with 1 of the next.
  BufferedReader r(f, 64);
  std::vector<std::uint8_t> got;
  std::uint8_t chunk[13];
  while (r.readExact(chunk)) got.insert(got.end(), chunk, chunk + sizeof chunk);
  // 1000 bytes hold 76 whole chunks, 76 * 13 = 988. The readExact that fails must not move the
  // position, or the last 12 bytes would be lost to readSome.
  EXPECT_EQ(r.position(), 988u);
  EXPECT_EQ(r.readSome(chunk), 12u) << "the tail shorter than a chunk is still there";
  got.insert(got.end(), chunk, chunk + 12);
  EXPECT_EQ(got, data);
  ASSERT_TRUE(r.seek(990));
  EXPECT_EQ(r.peek(4)[0], data[990]);
}

TEST(ExistingExtensionCase, PrefersTheFileThatIsThere) {
  test::TempDir dir;
  const std::vector<std::uint8_t> one = {1};
  dir.write("lower.tbf", one);
  dir.write("both.KBF", one);
  dir.write("both.kbf", one);
  dir.write("mixed.Krd", one);
  const struct {
    const char* asked;
    const char* taken;
  } cases[] = {
      {"lower.TBF", "lower.tbf"},
      {"both.KBF", "both.KBF"},  // the name asked for when it exists
      {"none.TBF", "none.TBF"},
      {"mixed.KRD", "mixed.KRD"},  // only the lower-case form stands in
      {"lower.tbf", "lower.tbf"},
  };
  for (const auto& c : cases) EXPECT_EQ(existingExtensionCase(dir / c.asked), dir / c.taken) << c.asked;
}

TEST(AtomicReplace, WritesWholeFileWithModeAndKeepsOldOnFailure) {
  test::TempDir dir;
  auto path = dir / "opt.sys";
  std::vector<std::uint8_t> v1(100, 1), v2(50, 2);
  ASSERT_TRUE(atomicReplace(path, v1, 0600));
  // The second content is shorter than the first, 50 bytes against 100, so an overwrite in place
  // without truncation would leave old bytes and fail the comparison.
  ASSERT_TRUE(atomicReplace(path, v2, 0600));
  EXPECT_EQ(readFile(path), v2);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(atomicReplace(dir / "missing" / "x.sys", v1)) << "no directory: failure, nothing written";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left behind";
}

TEST(FileHelpers, OnlyRegularFilesAreOpenedOrRead) {
  test::TempDir dir;
  const auto fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "sub");
  // Each would block or never end: a FIFO without a writer, an endless device, a directory.
  for (const std::filesystem::path& p : {fifo, std::filesystem::path("/dev/zero"), dir / "sub"}) {
    ExclusiveFile f;
    // Only the FIFO and the device must be refused by open itself; for the directory, the refusal
    // is checked in the reading helpers below.
    if (p != dir / "sub") {  // a directory opens and then reads nothing, as a short file
      EXPECT_FALSE(f.open(p, ExclusiveFile::Mode::Read)) << p;
      EXPECT_FALSE(f.open(p, ExclusiveFile::Mode::Create)) << p;
    }
    EXPECT_FALSE(readFile(p)) << p;
    std::uint8_t image[4] = {9, 9, 9, 9};
    EXPECT_FALSE(readFileOver(p, image)) << p;
    // A failed readFileOver leaves the caller's buffer as it was, so defaults placed there
    // beforehand survive.
    EXPECT_EQ(image[0], 9);
  }
  const auto big = dir.write("big.bin", std::vector<std::uint8_t>(70000, 5));
  EXPECT_EQ(readFile(big, 100)->size(), 100u) << "a read stops at the format's limit";
  EXPECT_EQ(readFile(big)->size(), 70000u);
}

TEST(AtomicFile, TheTargetIsTheOldFileOrTheWholeNewOne) {
  test::TempDir dir;
  const auto target = dir.write("S.MWF", {1, 2, 3});
  // Counts what is in the directory, temporary files included, so a count of 1 after a scope means
  // that only the target is left.
  const auto entries = [&] { return std::distance(std::filesystem::directory_iterator(dir.path()), {}); };
  {
    // This writer is never committed; its destructor has to remove the temporary file and leave
    // the target alone.
    AtomicFile out;
    ASSERT_TRUE(out.open(target));
    ASSERT_TRUE(out.write(std::vector<std::uint8_t>(10, 7)));
    EXPECT_EQ(readFile(target), (std::vector<std::uint8_t>{1, 2, 3})) << "nothing shows before the commit";
    EXPECT_EQ(out.temporaryPath().parent_path(), dir.path()) << "the temporary file is beside the target";
  }
  EXPECT_EQ(readFile(target), (std::vector<std::uint8_t>{1, 2, 3})) << "abandoned: the old file stays";
  EXPECT_EQ(entries(), 1) << "and no temporary file";

  {
    ExclusiveFile reader;
    ASSERT_TRUE(reader.open(target, ExclusiveFile::Mode::Read));
    AtomicFile out;
    EXPECT_FALSE(out.open(target)) << "a file another holds is not replaced";
    EXPECT_TRUE(out.targetHeld());
    // The same object can be opened again after a refusal. HeldByCaller tells it that the lock on
    // the target belongs to the caller, here through reader, so the held target is no reason to
    // refuse.
    ASSERT_TRUE(out.open(target, 0644, AtomicFile::TargetLock::HeldByCaller));
    ASSERT_TRUE(out.write(std::vector<std::uint8_t>(4, 8)));
    ASSERT_TRUE(out.commit());
  }
  EXPECT_EQ(readFile(target), (std::vector<std::uint8_t>(4, 8)));
  EXPECT_EQ(entries(), 1);
  {
    AtomicFile first, second;
    // The target does not exist yet, so the exclusion between writers cannot depend on an existing
    // file. Neither writer commits, which is why the count afterwards is still 1.
    ASSERT_TRUE(first.open(dir / "new.MWF"));
    EXPECT_FALSE(second.open(dir / "new.MWF")) << "a second writer of one file is refused";
    EXPECT_TRUE(second.targetHeld());
  }
  EXPECT_EQ(entries(), 1);
  dir.write("new.MWF.Zz9Yy8", {1});  // left by a killed writer
  {
    AtomicFile next;
    ASSERT_TRUE(next.open(dir / "new.MWF"));
  }
  EXPECT_EQ(entries(), 1) << "the next writer of the file removes what a killed one left";
  AtomicFile nowhere;
  EXPECT_FALSE(nowhere.open(dir / "missing" / "x.MWF"));
  // targetHeld separates the two reasons for a failed open: here the directory is missing and
  // nobody holds the file.
  EXPECT_FALSE(nowhere.targetHeld());
  EXPECT_FALSE(nowhere.commit());
}

TEST(AtomicFile, StaleTemporariesAreRemovedAndLiveOnesKept) {
  test::TempDir dir;
  dir.write("KORVAmon_a.sys.Ab12Cd", {1});    // left by a killed writer
  dir.write("KORVAmon_a.sys", {1});           // the settings file itself
  dir.write("KORVAmon_b.sys.toolong1", {1});  // not a temporary name
  dir.write("other.sys.Ab12Cd", {1});         // not ours
  AtomicFile live;
  ASSERT_TRUE(live.open(dir / "KORVAmon_c.sys"));
  // Only KORVAmon_a.sys.Ab12Cd goes. The others stay because they have no suffix, a suffix of
  // eight characters instead of six, a different prefix, or, for the temporary file of live, a
  // writer still at work.
  EXPECT_EQ(removeStaleTemporaries(dir.path(), "KORVAmon_"), 1);
  for (const char* kept : {"KORVAmon_a.sys", "KORVAmon_b.sys.toolong1", "other.sys.Ab12Cd"})
    EXPECT_TRUE(std::filesystem::exists(dir / kept)) << kept;
  EXPECT_FALSE(std::filesystem::exists(dir / "KORVAmon_a.sys.Ab12Cd"));
  EXPECT_TRUE(std::filesystem::exists(live.temporaryPath())) << "a writer at work keeps its file";
}

TEST(FileHelpers, TimesSpaceMemoryAndDirectories) {
  test::TempDir dir;
  auto path = dir.write("t.bin", {0});
  // Creation and last write get different values, so a mix-up would show. Where the file system
  // keeps no birth time, creation repeats the last write time.
  ASSERT_TRUE(setFileTimes(path, 1000000000, 1200000000));
  auto times = fileTimes(path);
  ASSERT_TRUE(times);
  EXPECT_EQ(times->lastWrite, 1200000000);
  if (!times->hasBirthTime) {
    EXPECT_EQ(times->creation, times->lastWrite);
  }
  EXPECT_GT(freeDiskSpace(dir.path()).value_or(0), 0u);
  EXPECT_GT(availableMemory(), 0u);

  auto cfg = dir / "cfg" / "korvamon";
  // Neither cfg nor its child exists yet, so the call has to create the parent as well, and the
  // final directory must be open to its owner only.
  ASSERT_TRUE(ensurePrivateDirectory(cfg));
  struct stat st {};
  ASSERT_EQ(::stat(cfg.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  setenv("KORVAMON_CONFIG_DIR", cfg.c_str(), 1);
  EXPECT_EQ(configurationDirectory(), cfg);
  // The variable belongs to the whole process, so it is removed before it can affect later tests.
  unsetenv("KORVAMON_CONFIG_DIR");

  std::filesystem::path tmp;
  {
    TemporaryDirectory t;
    ASSERT_TRUE(t.valid());
    tmp = t.path();
    // Puts a file into the other temporary directory, reached through the parent that both share.
    // The destructor then has to remove a directory that is not empty.
    dir.write("../" + tmp.filename().string() + "/undo.000", {1});
  }
  EXPECT_FALSE(std::filesystem::exists(tmp));
}
