/*
 * Checks how content ids are normalised, which directory is accepted as the blob directory, and
 * what opening and storing do when links, pipes or directories sit under a blob's name. The file
 * tests work on the real file system, each in its own temporary tree with a blob directory and an
 * outside directory. Links are planted between the two, and the tests then look at both sides to
 * see that nothing crossed over.
 */
#include "provider/blobs.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "vault/encoding.h"

namespace morv::provider {
namespace {

TEST(ContentId, every_accepted_spelling_reduces_to_64_lower_case_hex_digits) {
  const std::string bare(64, 'a');
  // `cid` is the expected result, nullopt where the text must be refused: a digest one digit short
  // or long, a non-hex digit, another prefix, or no digest at all.
  const struct {
    std::string text;
    std::optional<std::string> cid;
  } cases[] = {
      {bare, bare},
      {"sha256:" + bare, bare},
      {"  SHA256:" + std::string(64, 'A') + "\n", bare},
      {std::string(63, 'a'), std::nullopt},
      {std::string(65, 'a'), std::nullopt},
      {"sha256:" + std::string(63, 'a') + "g", std::nullopt},
      {"sha512:" + bare, std::nullopt},
      {"sha256:", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_cid(c.text), c.cid) << c.text;
}

// A fresh directory holding a data directory and an outside directory.
class TempTree {
 public:
  TempTree() {
    // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer; the unique name keeps
    // parallel test runs apart.
    std::string tmpl = (fs::temp_directory_path() / "morv-blobs-XXXXXX").string();
    root_ = ::mkdtemp(tmpl.data());
    fs::create_directories(own());
    fs::create_directories(outside());
  }
  ~TempTree() {
    // The error_code overload keeps a failed clean-up from throwing out of the destructor.
    // remove_all deletes links themselves, not what they point to.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path own() const { return blob_dir_of(root_ / "data"); }
  fs::path outside() const { return root_ / "outside"; }
  const fs::path& root() const { return root_; }

 private:
  fs::path root_;
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream is closed at the end of the statement, so the bytes are in the file before
// the caller goes on.
void write_file(const fs::path& p, std::string_view s) { std::ofstream(p, std::ios::binary) << s; }

std::string cid_of(std::string_view s) {
  return sha256_hex({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

std::string b64(std::string_view s) {
  return vault::encoding::base64_encode({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
}

TEST(BlobDir, only_the_own_directory_is_accepted_by_whatever_path_leads_to_it) {
  TempTree t;
  const fs::path own = t.own();
  fs::create_directory_symlink(own, t.root() / "alias");
  fs::create_directory_symlink(t.outside(), own / "escape");
  fs::create_directory_symlink(t.outside(), t.root() / "elsewhere");
  // The last row holds a NUL inside the path; its explicit length of 3 is needed, as the literal
  // would otherwise be read as empty.
  const struct {
    std::string given;
    bool accepted;
  } cases[] = {
      {own.string(), true},
      {(t.root() / "alias").string(), true},        // the same directory under another name
      {own.string() + "/../provider-blobs", true},  // leads back to it
      {own.string() + "/../../outside", false},     // ".." out of it
      {own.string() + "/..", false},
      {(own / "escape").string(), false},          // a link inside it to elsewhere
      {(t.root() / "elsewhere").string(), false},  // a link to elsewhere
      {t.outside().string(), false},
      {(own / "sub").string(), false},
      {(t.root() / "data").string(), false},
      {"data/provider-blobs", false},  // relative
      {"", false},
      {own.string() + std::string("\0/x", 3), false},
  };
  for (const auto& c : cases) {
    const auto accepted = accept_blob_dir(c.given, own);
    EXPECT_EQ(accepted.has_value(), c.accepted) << c.given;
    EXPECT_EQ(accepted.error(), c.accepted ? "" : kForeignBlobDir) << c.given;
  }
}

TEST(BlobStore, links_inside_the_directory_are_never_followed) {
  TempTree t;
  const fs::path own = t.own();
  const fs::path secret = t.outside() / "secret";
  write_file(secret, "outside bytes");
  const std::string body = "blob body";
  const std::string cid = cid_of(body);

  // A link under the blob's name is no held blob.
  fs::create_symlink(secret, own / cid_of("outside bytes"));
  // The link's target does hash to this name, so wrong content cannot be the reason for the
  // refusal.
  EXPECT_EQ(BlobFile::open(own, cid_of("outside bytes")).error(), kAbsent);

  // A stray temporary that links outside is dropped, not written through; a
  // link under the blob's own name is replaced by the blob.
  fs::create_symlink(secret, own / (".put-" + cid));
  fs::create_symlink(secret, own / cid);
  auto stored = store_blob(own, cid, b64(body));
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(*stored, body.size());
  EXPECT_EQ(read_file(secret), "outside bytes");
  // Checked apart from the content, because read_file follows links and would read the same bytes
  // through one.
  EXPECT_FALSE(fs::is_symlink(own / cid));
  EXPECT_EQ(read_file(own / cid), body);
  // symlink_status looks at the link itself; a plain exists() would follow it and report a
  // dangling link as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(own / (".put-" + cid))));
}

TEST(BlobStore, a_pipe_or_a_directory_under_a_blob_name_is_absent_and_opening_it_never_blocks) {
  TempTree t;
  const std::string a = std::string(64, 'a'), b = std::string(64, 'b');
  // A plain read-only open of a pipe waits for a writer, and none ever comes here, so a blocking
  // open would hang the test.
  ASSERT_EQ(::mkfifo((t.own() / a).c_str(), 0600), 0);
  fs::create_directory(t.own() / b);
  EXPECT_EQ(BlobFile::open(t.own(), a).error(), kAbsent);
  EXPECT_EQ(BlobFile::open(t.own(), b).error(), kAbsent);
  EXPECT_EQ(BlobFile::open(t.root() / "missing", a).error(), kAbsent);
}

}  // namespace
}  // namespace morv::provider
