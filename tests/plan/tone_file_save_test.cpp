// Saving: which file the chosen name gives, and that a failure never costs the old file.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "plan/tone_file.h"
#include "platform/posix/posix_file_system.h"
#include "tone_file_test_support.h"

namespace vt::testing {
namespace {

// Saves a two-dot plan into scratch folders and checks the result returned, the bytes on disk and
// the names left in the folder. The tests work on the real POSIX file system or on
// FaultyFileSystem, which passes calls on to it except for one step that fails.
// saveUnderChosenName derives the target from the name picked, while saveToneFile is given the
// target itself. Each test makes its own TempDir, so no files are shared between them.
TonePlan planToSave() {
  TonePlan plan;
  plan.params.dotCount = 2;
  plan.placeDot(1, 3, 4);
  plan.placeDot(2, 12, 1);
  return plan;
}

// Differs from anything formatToneFile gives for planToSave, so reading it back shows that a file
// was not written to.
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
    // Made for all cases, not just the last one, which is why the name is added to the expected
    // set further down.
    std::filesystem::create_directory(dir / "my.plans");
    for (const std::string& name : c.before) writeFile(dir / name, kOld);

    ASSERT_TRUE(saveUnderChosenName(disk, dir / c.chosen, planToSave()).ok);

    const std::string written = readFile(dir / c.target);
    EXPECT_EQ(visible(written), visible(formatToneFile(planToSave())));
    std::set<std::string> after = c.after;
    after.insert("my.plans");
    EXPECT_EQ(dir.names(), after);  // no temporary file is left behind
    // Files that were there before and are neither the target nor due to go must keep their old
    // bytes, such as beacon.wav. In the case "no dot: the confirmed file goes", beacon is missing
    // from the expected set and is skipped here.
    for (const std::string& name : c.before) {
      if (after.count(name) && name != c.target) {
        EXPECT_EQ(readFile(dir / name), kOld) << name;
      }
    }
  }
}

// The machine's files, except that one chosen step fails.
enum class FailAt { Create, Write, Finish, Replace };

// The steps before the failing one really happen on disk, so a temporary file exists that the save
// has to clear away. That is also why removeFile is passed on unchanged.
class FaultyFileSystem final : public plat::FileSystem {
 public:
  explicit FaultyFileSystem(FailAt failAt) : failAt_(failAt) {}

  std::unique_ptr<plat::ByteSource> openForReading(const std::string& path) override {
    return real_.openForReading(path);
  }
  plat::NewFile createTemporary(const std::string& directory, const std::string& hint) override {
    // Fails before the real file system is touched, so there is no file to clear away and no path
    // is recorded.
    if (failAt_ == FailAt::Create) return {nullptr, {}, "Permission denied"};
    plat::NewFile made = real_.createTemporary(directory, hint);
    temporaries.push_back(made.path);
    // The wrapper takes ownership of the real file and is used for the Replace case too, where it
    // only passes calls on.
    made.file = std::make_unique<FaultyFile>(std::move(made.file), failAt_);
    return made;
  }
  plat::FileStatus status(const std::string& path) override { return real_.status(path); }
  plat::FileResult removeFile(const std::string& path) override { return real_.removeFile(path); }
  plat::FileResult replaceFile(const std::string& from, const std::string& to) override {
    // Returns with both files untouched: the finished temporary is still there, and so is the old
    // target.
    if (failAt_ == FailAt::Replace) return plat::FileResult::failure("Device or resource busy");
    return real_.replaceFile(from, to);
  }

  // Paths of the temporaries made, public so that a test can check their folder after the save has
  // removed them.
  std::vector<std::string> temporaries;

 private:
  // Writes the first half of what it is given, then reports a full disk.
  class FaultyFile final : public plat::WritableFile {
   public:
    FaultyFile(std::unique_ptr<plat::WritableFile> real, FailAt failAt)
        : real_(std::move(real)), failAt_(failAt) {}
    plat::FileResult write(std::string_view bytes) override {
      if (failAt_ != FailAt::Write) return real_->write(bytes);
      // The result of this partial write is dropped on purpose: the caller sees the failure below,
      // while the file on disk holds half the text.
      real_->write(bytes.substr(0, bytes.size() / 2));
      return plat::FileResult::failure("No space left on device");
    }
    plat::FileResult finish() override {
      // The real finish runs in each mode, even when its result is then replaced by the injected
      // error.
      const plat::FileResult real = real_->finish();
      if (failAt_ == FailAt::Finish) return plat::FileResult::failure("Input/output error");
      return real;
    }

   private:
    std::unique_ptr<plat::WritableFile> real_;
    FailAt failAt_;
  };

  posix::PosixFileSystem real_;
  FailAt failAt_;
};

TEST(ToneFileSave, FailureLeavesTheOldFilesAsTheyWereAndSaysWhy) {
  const std::pair<FailAt, std::string> failures[] = {
      {FailAt::Create, "Permission denied"},
      {FailAt::Write, "No space left on device"},
      {FailAt::Finish, "Input/output error"},
      {FailAt::Replace, "Device or resource busy"},
  };
  for (const auto& [failAt, reason] : failures) {
    // Both names lead to beacon.txt as the target. For "beacon" a successful save would also
    // remove the file of that name, so finding it intact shows that the removal does not come
    // before the step that failed.
    for (const std::string chosen : {"beacon.txt", "beacon"}) {
      SCOPED_TRACE(reason);
      SCOPED_TRACE(chosen);
      TempDir dir;
      writeFile(dir / "beacon.txt", kOld);
      writeFile(dir / "beacon", kOld);
      FaultyFileSystem files(failAt);

      const plat::FileResult saved = saveUnderChosenName(files, dir / chosen, planToSave());
      EXPECT_FALSE(saved.ok);
      EXPECT_EQ(saved.reason, reason);

      EXPECT_EQ(readFile(dir / "beacon.txt"), kOld);
      EXPECT_EQ(readFile(dir / "beacon"), kOld);
      EXPECT_EQ(dir.names(), (std::set<std::string>{"beacon", "beacon.txt"}));
      // A rename cannot cross file systems, so the temporary has to be in the target's own folder.
      // The list is empty for FailAt::Create and the loop then checks nothing.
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
  // Makes the folder non-empty; names() also lists subfolders, so the comparison below would
  // notice if its content were lost.
  writeFile(dir / "beacon.txt/inside", kOld);
  posix::PosixFileSystem disk;
  const plat::FileResult saved = saveToneFile(disk, dir / "beacon.txt", planToSave());
  EXPECT_FALSE(saved.ok);
  EXPECT_EQ(saved.reason, "Is a directory");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"beacon.txt", "beacon.txt/inside"}));
}

// Whatever the dialog hands over ends with the file written or a reason, at once, and no old
// file is lost. Runs on a real folder.
TEST(ToneFileSave, EveryPathEndsWrittenOrWithAReason) {
  // 251 + 4 = 255, so a temporary named by adding a suffix to the full target name would not fit.
  // With "nnnn" instead of ".txt" the chosen name is already 255 bytes, and adding the extension
  // makes it 259.
  const std::string longName(251, 'n');  // with ".txt" the longest name a folder can hold
  // In each row exactly one of target and reason is empty, so the expected ok can be taken from
  // the reason alone.
  const struct {
    const char* name;
    std::string chosen;
    std::string target;  // written, or empty when the save must fail
    std::string reason;
  } cases[] = {
      {"missing folder", "missing/beacon.txt", "", "No such file or directory"},
      {"a folder's name", "folder.txt", "", "Is a directory"},
      {"a pipe", "pipe.txt", "", "Not a regular file"},
      {"a pipe chosen without a dot stays", "fifo", "fifo.txt", ""},
      {"a read-only file", "locked.txt", "", "File is read-only"},
      {"a read-only file chosen without a dot stays", "sealed", "sealed.txt", ""},
      {"255 bytes", longName + ".txt", longName + ".txt", ""},
      {"255 bytes and no dot", longName + "nnnn", "", "File name too long"},
      {"non-ASCII", "B\xC3\xA4ke \xE2\x86\x91.txt", "B\xC3\xA4ke \xE2\x86\x91.txt", ""},
      {"a dangling link", "dangling.txt", "dangling.txt", ""},
      {"a link to a file", "linked.txt", "linked.txt", ""},
  };
  posix::PosixFileSystem disk;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::filesystem::create_directory(dir / "folder.txt");
    // Neither pipe has a process at its other end, so a plain open for writing would wait forever
    // instead of returning a reason.
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const char* name : {"locked.txt", "sealed", "other"}) {
      writeFile(dir / name, kOld);
      // A rename needs write permission on the folder, not on the file it replaces, so the 0444
      // mode would not by itself stop locked.txt from being replaced. The save has to look at the
      // mode to give the expected reason.
      ASSERT_EQ(::chmod((dir / name).c_str(), 0444), 0);
    }
    // If a save wrote through this link, a file called nowhere would appear and the comparison of
    // names would fail. Writing through the next link would change other, which is checked in each
    // case.
    std::filesystem::create_symlink(dir / "nowhere", dir / "dangling.txt");
    std::filesystem::create_symlink(dir / "other", dir / "linked.txt");
    const std::set<std::string> before = dir.names();

    const plat::FileResult saved = saveUnderChosenName(disk, dir / c.chosen, planToSave());

    EXPECT_EQ(saved.ok, c.reason.empty());
    EXPECT_EQ(saved.reason, c.reason);
    std::set<std::string> expected = before;
    if (!c.target.empty()) {
      // Needed for linked.txt as well, although it exists beforehand: names() uses
      // std::filesystem::relative, which resolves links, so the link is listed as other until a
      // regular file takes its place.
      expected.insert(c.target);
      EXPECT_EQ(visible(readFile(dir / c.target)), visible(formatToneFile(planToSave())));
      EXPECT_FALSE(std::filesystem::is_symlink(dir / c.target)) << "the link itself is replaced";
    }
    EXPECT_EQ(dir.names(), expected) << "nothing else appears or goes, no temporary is left";
    for (const char* name : {"locked.txt", "sealed", "other"}) {
      EXPECT_EQ(readFile(dir / name), kOld) << name;
      EXPECT_EQ(std::filesystem::status(dir / name).permissions(), std::filesystem::perms(0444))
          << name;
    }
  }
}

// Replacing a file hands its permissions and group on, as writing into it would have kept them.
TEST(ToneFileSave, ReplacedFileKeepsItsModeAndGroup) {
  TempDir dir;
  const std::string target = dir / "beacon.txt";
  writeFile(target, kOld);
  // 0640 is neither the 0644 that a plain create gives under the common umask 022 nor an
  // owner-only 0600, so a match at the end shows that the mode was handed on.
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  // Filled before the chown below, so st_gid + 1 is a group other than the original one. Its
  // st_uid is compared at the end, as the owner must stay the same.
  struct stat made {};
  ASSERT_EQ(::stat(target.c_str(), &made), 0);
  // Another group where the system lets this process give one (root can); the own one otherwise.
  const gid_t group = ::chown(target.c_str(), static_cast<uid_t>(-1), made.st_gid + 1) == 0
                          ? made.st_gid + 1
                          : made.st_gid;
  posix::PosixFileSystem disk;

  ASSERT_TRUE(saveToneFile(disk, target, planToSave()).ok);

  struct stat after {};
  ASSERT_EQ(::stat(target.c_str(), &after), 0);
  // The mask drops the file type bits of st_mode and keeps the permission, set-id and sticky bits.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_gid, group);
  EXPECT_EQ(after.st_uid, made.st_uid);
  EXPECT_EQ(visible(readFile(target)), visible(formatToneFile(planToSave())));
}

// A file system that is really full: a 64 KiB tmpfs over the scratch folder, mounted in a mount
// namespace of a child process so that nothing outside it sees the mount. Needs the right to
// mount (root has it); skipped without it.
TEST(ToneFileSave, FullFileSystemSaysSoAndKeepsTheOldFile) {
  // These are the child's exit codes. Counting goes on from kSaved = 1, so the last three are 2, 3
  // and 4, the numbers explained in the message at the end of the test; a new value in between
  // would shift them.
  enum Outcome { kPassed, kNoMount = 77, kSaved = 1, kOtherReason, kOldFileChanged, kLeftOver };
  TempDir dir;
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // A failed expectation in the child would not reach the parent's test result, so the child
  // reports through its exit status. It leaves by _exit, which skips destructors, so its copy of
  // dir does not delete the parent's folder.
  if (child == 0) {
    // The order matters: first a mount namespace of its own, then the whole mount tree set to
    // private, as a shared tree would pass the new mount back to the parent's namespace, and only
    // then the tmpfs.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) {
      ::_exit(kNoMount);
    }
    // Has to be written before the filler, while there is still room for it.
    writeFile(dir / "beacon.txt", kOld);
    writeFile(dir / "filler", std::string(128 * 1024, 'x'));  // stops where the space ends
    posix::PosixFileSystem disk;
    const plat::FileResult saved = saveToneFile(disk, dir / "beacon.txt", planToSave());
    Outcome outcome = kPassed;
    if (saved.ok) {
      outcome = kSaved;
    } else if (saved.reason != "No space left on device") {
      outcome = kOtherReason;
    } else if (readFile(dir / "beacon.txt") != kOld) {
      outcome = kOldFileChanged;
    } else if (dir.names() != std::set<std::string>{"beacon.txt", "filler"}) {
      outcome = kLeftOver;
    }
    ::_exit(outcome);
  }
  // The mount disappears with the child's namespace, so the parent's TempDir afterwards removes an
  // ordinary folder.
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code to read, so that fails the test here.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "no right to mount a small tmpfs here";
  EXPECT_EQ(WEXITSTATUS(status), kPassed)
      << "1: saved anyway, 2: another reason, 3: old file changed, 4: something left over";
}

TEST(ToneFileSave, TemporaryNamesAreNeverReused) {
  TempDir dir;
  posix::PosixFileSystem files;
  std::set<std::string> paths;
  for (int i = 0; i < 20; ++i) {
    // The hint is the same in each round, so the difference between the names has to come from
    // createTemporary itself.
    plat::NewFile made = files.createTemporary(dir.path(), "beacon.txt");
    ASSERT_NE(made.file, nullptr);
    ASSERT_TRUE(made.file->finish().ok);
    EXPECT_EQ(folderOf(made.path), dir.path());
    paths.insert(made.path);
  }
  EXPECT_EQ(paths.size(), 20u);
  // The files are finished but not removed, so 20 names on disk also show that no earlier file was
  // replaced or deleted when its object went away.
  EXPECT_EQ(dir.names().size(), 20u);
}

}  // namespace
}  // namespace vt::testing
