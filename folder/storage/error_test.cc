/*
 * Checks the two texts a FolderError can give, a short one and a debug one, and the IoKind it
 * derives from an error number. Table rows build errors through the factories and compare the
 * results, so a new variant needs a row with both its texts. The io(ENOENT) row spells out the
 * number 2 and the system's message, so it depends on the platform's error table.
 */
#include "folder/storage/error.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace storage {
namespace {

// The short text may say less than the debug text, or use another word: unavailable() reads "io",
// json() reads "invalid_metadata", and storage() drops both its code and its message.
TEST(FolderErrorTest, DisplayAndDebugTexts) {
  struct Case {
    FolderError error;
    std::string text;
    std::string debug;
  };
  const Case cases[] = {
      {FolderError::bad_path(), "bad_path", "BadPath"},
      {FolderError::unsupported(), "unsupported", "Unsupported"},
      {FolderError::unsupported("nul_byte"), "unsupported:nul_byte", "Unsupported(\"nul_byte\")"},
      {FolderError::read_only(), "read_only", "ReadOnly"},
      {FolderError::folder_replaced(), "folder_replaced", "FolderReplaced"},
      {FolderError::unavailable(), "io", "Unavailable"},
      {FolderError::too_large(), "too_large", "TooLarge"},
      {FolderError::conflict("a/b.md"), "conflict:a/b.md", "Conflict(\"a/b.md\")"},
      {FolderError::conflict("n/a.md (.quillfen-recovered-x.bak)"), "conflict:n/a.md (.quillfen-recovered-x.bak)",
       "Conflict(\"n/a.md (.quillfen-recovered-x.bak)\")"},
      {FolderError::not_found(), "not_found", "NotFound"},
      {FolderError::storage(5, "database is locked"), "storage", "Storage(Error { code: 5, message: \"database is locked\" })"},
      {FolderError::json("expected value at line 1"), "invalid_metadata", "Json(\"expected value at line 1\")"},
      {FolderError::io(ENOENT), "io:No such file or directory (os error 2)",
       "Io(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder_error_text(c.error), c.text);
    EXPECT_EQ(folder_error_debug(c.error), c.debug);
  }
}

TEST(FolderErrorTest, IoKindFollowsTheErrorNumber) {
  struct Case {
    int errnum;
    IoKind kind;
  };
  // ENOTDIR maps to Other, not NotFound, so a path that runs through a regular file is told apart
  // from a missing one.
  const Case cases[] = {
      {ENOENT, IoKind::NotFound},          {EACCES, IoKind::PermissionDenied}, {EPERM, IoKind::PermissionDenied},
      {EEXIST, IoKind::AlreadyExists},     {ENOSPC, IoKind::StorageFull},      {EDQUOT, IoKind::StorageFull},
      {EIO, IoKind::Other},                {ENOTDIR, IoKind::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(FolderError::io(c.errnum).io_kind(), c.kind) << c.errnum;
  EXPECT_TRUE(FolderError::io(ENOENT).is_not_found());
  // Only an Io error counts as "absent"; the NotFound variant is the boundary's own code.
  EXPECT_FALSE(FolderError::not_found().is_not_found());
  EXPECT_EQ(FolderError::unavailable().io_kind(), IoKind::Other);
}

TEST(FolderErrorTest, LastOsErrorTakesErrno) {
  // Set directly before the call, since a library call in between could overwrite errno.
  errno = EEXIST;
  FolderError e = FolderError::last_os_error();
  EXPECT_EQ(e.kind, ErrorKind::Io);
  EXPECT_EQ(e.code, EEXIST);
  EXPECT_EQ(e.io_kind(), IoKind::AlreadyExists);
}

}  // namespace
}  // namespace storage
