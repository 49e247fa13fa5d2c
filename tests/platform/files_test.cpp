#include <gtest/gtest.h>
#include <sys/stat.h>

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
  BufferedReader r(f, 64);
  std::vector<std::uint8_t> got;
  std::uint8_t chunk[13];
  while (r.readExact(chunk)) got.insert(got.end(), chunk, chunk + sizeof chunk);
  EXPECT_EQ(r.position(), 988u);
  EXPECT_EQ(r.readSome(chunk), 12u) << "the tail shorter than a chunk is still there";
  got.insert(got.end(), chunk, chunk + 12);
  EXPECT_EQ(got, data);
  ASSERT_TRUE(r.seek(990));
  EXPECT_EQ(r.peek(4)[0], data[990]);
}

TEST(AtomicReplace, WritesWholeFileWithModeAndKeepsOldOnFailure) {
  test::TempDir dir;
  auto path = dir / "opt.sys";
  std::vector<std::uint8_t> v1(100, 1), v2(50, 2);
  ASSERT_TRUE(atomicReplace(path, v1, 0600));
  ASSERT_TRUE(atomicReplace(path, v2, 0600));
  EXPECT_EQ(readFile(path), v2);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(atomicReplace(dir / "missing" / "x.sys", v1)) << "no directory: failure, nothing written";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary left behind";
}

TEST(FileHelpers, TimesSpaceMemoryAndDirectories) {
  test::TempDir dir;
  auto path = dir.write("t.bin", {0});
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
  ASSERT_TRUE(ensurePrivateDirectory(cfg));
  struct stat st {};
  ASSERT_EQ(::stat(cfg.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  setenv("KORVAMON_CONFIG_DIR", cfg.c_str(), 1);
  EXPECT_EQ(configurationDirectory(), cfg);
  unsetenv("KORVAMON_CONFIG_DIR");

  std::filesystem::path tmp;
  {
    TemporaryDirectory t;
    ASSERT_TRUE(t.valid());
    tmp = t.path();
    dir.write("../" + tmp.filename().string() + "/undo.000", {1});
  }
  EXPECT_FALSE(std::filesystem::exists(tmp));
}
