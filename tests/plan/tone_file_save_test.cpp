// Saving: which file the chosen name gives, and that a failure never costs the old file.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "plan/tone_file.h"
#include "platform/posix/posix_file_system.h"
#include "tone_file_test_support.h"

namespace vt::testing {
namespace {

TonePlan planToSave() {
  TonePlan plan;
  plan.params.dotCount = 2;
  plan.placeDot(1, 3, 4);
  plan.placeDot(2, 12, 1);
  return plan;
}

const std::string kOld = "old pattern\r\n";

TEST(ToneFileSave, ChosenNameGivesTheTarget) {
  const struct {
    const char* name;
    std::set<std::string> before;  // files made first (with kOld), relative to the folder
    std::string chosen;
    std::string target;
    std::set<std::string> after;  // every name in the folder afterwards
  } cases[] = {
      {"two dots: cut before the first", {}, "beacon.old.txt", "beacon.txt", {"beacon.txt"}},
      {"other extension", {"beacon.wav"}, "beacon.wav", "beacon.txt", {"beacon.wav", "beacon.txt"}},
      {"no dot: the confirmed file goes", {"beacon"}, "beacon", "beacon.txt", {"beacon.txt"}},
      {"no dot and no such file", {}, "beacon", "beacon.txt", {"beacon.txt"}},
      {".txt replaces only itself",
       {"beacon", "beacon.txt"},
       "beacon.txt",
       "beacon.txt",
       {"beacon", "beacon.txt"}},
      {"a dot in a folder name does not count",
       {"my.plans/beacon"},
       "my.plans/beacon",
       "my.plans/beacon.txt",
       {"my.plans", "my.plans/beacon.txt"}},
  };
  posix::PosixFileSystem disk;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directory(dir / "my.plans");
    for (const std::string& name : c.before) writeFile(dir / name, kOld);

    ASSERT_TRUE(saveUnderChosenName(disk, dir / c.chosen, planToSave()));

    const std::string written = readFile(dir / c.target);
    EXPECT_EQ(visible(written), visible(formatToneFile(planToSave())));
    std::set<std::string> after = c.after;
    after.insert("my.plans");
    EXPECT_EQ(dir.names(), after);  // no temporary file is left behind
    for (const std::string& name : c.before) {
      if (after.count(name) && name != c.target) {
        EXPECT_EQ(readFile(dir / name), kOld) << name;
      }
    }
  }
}

// The machine's files, except that one chosen step fails.
enum class FailAt { Create, Write, Finish, Replace };

class FaultyFileSystem final : public plat::FileSystem {
 public:
  explicit FaultyFileSystem(FailAt failAt) : failAt_(failAt) {}

  std::unique_ptr<plat::ByteSource> openForReading(const std::string& path) override {
    return real_.openForReading(path);
  }
  plat::NewFile createTemporary(const std::string& directory, const std::string& hint) override {
    if (failAt_ == FailAt::Create) return {};
    plat::NewFile made = real_.createTemporary(directory, hint);
    temporaries.push_back(made.path);
    made.file = std::make_unique<FaultyFile>(std::move(made.file), failAt_);
    return made;
  }
  bool removeFile(const std::string& path) override { return real_.removeFile(path); }
  bool replaceFile(const std::string& from, const std::string& to) override {
    return failAt_ != FailAt::Replace && real_.replaceFile(from, to);
  }

  std::vector<std::string> temporaries;

 private:
  // Writes the first half of what it is given, then reports a full disk.
  class FaultyFile final : public plat::WritableFile {
   public:
    FaultyFile(std::unique_ptr<plat::WritableFile> real, FailAt failAt)
        : real_(std::move(real)), failAt_(failAt) {}
    bool write(std::string_view bytes) override {
      if (failAt_ != FailAt::Write) return real_->write(bytes);
      real_->write(bytes.substr(0, bytes.size() / 2));
      return false;
    }
    bool finish() override { return real_->finish() && failAt_ != FailAt::Finish; }

   private:
    std::unique_ptr<plat::WritableFile> real_;
    FailAt failAt_;
  };

  posix::PosixFileSystem real_;
  FailAt failAt_;
};

TEST(ToneFileSave, FailureLeavesTheOldFilesAsTheyWere) {
  for (const FailAt failAt : {FailAt::Create, FailAt::Write, FailAt::Finish, FailAt::Replace}) {
    for (const std::string chosen : {"beacon.txt", "beacon"}) {
      SCOPED_TRACE(static_cast<int>(failAt));
      SCOPED_TRACE(chosen);
      TempDir dir;
      writeFile(dir / "beacon.txt", kOld);
      writeFile(dir / "beacon", kOld);
      FaultyFileSystem files(failAt);

      EXPECT_FALSE(saveUnderChosenName(files, dir / chosen, planToSave()));

      EXPECT_EQ(readFile(dir / "beacon.txt"), kOld);
      EXPECT_EQ(readFile(dir / "beacon"), kOld);
      EXPECT_EQ(dir.names(), (std::set<std::string>{"beacon", "beacon.txt"}));
      for (const std::string& temporary : files.temporaries) {
        EXPECT_EQ(folderOf(temporary), dir.path()) << "made beside the target";
      }
    }
  }
}

// A real failure: a folder where the file would go cannot be replaced by a file.
TEST(ToneFileSave, TargetThatIsAFolderStaysAndNoTemporaryRemains) {
  TempDir dir;
  std::filesystem::create_directory(dir / "beacon.txt");
  writeFile(dir / "beacon.txt/inside", kOld);
  posix::PosixFileSystem disk;
  EXPECT_FALSE(saveToneFile(disk, dir / "beacon.txt", planToSave()));
  EXPECT_EQ(dir.names(), (std::set<std::string>{"beacon.txt", "beacon.txt/inside"}));
}

TEST(ToneFileSave, TemporaryNamesAreNeverReused) {
  TempDir dir;
  posix::PosixFileSystem files;
  std::set<std::string> paths;
  for (int i = 0; i < 20; ++i) {
    plat::NewFile made = files.createTemporary(dir.path(), "beacon.txt");
    ASSERT_NE(made.file, nullptr);
    ASSERT_TRUE(made.file->finish());
    EXPECT_EQ(folderOf(made.path), dir.path());
    paths.insert(made.path);
  }
  EXPECT_EQ(paths.size(), 20u);
  EXPECT_EQ(dir.names().size(), 20u);
}

}  // namespace
}  // namespace vt::testing
