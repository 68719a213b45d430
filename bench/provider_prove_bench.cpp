// provider_prove over a large held blob beside its floor: the same Merkle
// tree (1,024-byte chunks, the same leaf and node hashes) built by a plain
// loop on the same number of threads, each reading and hashing whole
// segments of 1,024 chunks, the roots of the segments joined on one thread.
// Both run as child processes in the same run, with the blob in the page
// cache; `sha256sum` of the file is printed beside them for comparison. Each
// child's wall time and peak resident set (rusage) is measured; the proof's
// memory is set against an idle child that builds the same dispatcher and
// answers nothing.
//
//   provider_prove_bench            (blob size: MORV_BENCH_PROVE_BYTES, default 1 GiB)
//
// Targets: the proof takes at most 1.2 times the floor's time and at most
// 64 MiB more memory than the idle child.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/command_table.h"
#include "lib/core/app_state.h"
#include "lib/core/dispatcher.h"
#include "vault/encoding.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRounds = 3;

// The main loop of a child: posted answers run here.
class Loop {
 public:
  shell::MainPoster poster() {
    return [this](std::function<void()> fn) {
      std::lock_guard lock(m_);
      q_.push_back(std::move(fn));
      cv_.notify_all();
    };
  }
  void run_until(const bool& done) {
    while (!done) {
      std::function<void()> fn;
      {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !q_.empty(); });
        fn = std::move(q_.front());
        q_.pop_front();
      }
      fn();
    }
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

// A child: the wallet's dispatcher over `data_dir`; with a content id it
// answers one provider_prove and prints the answer's first bytes.
int child(const fs::path& data_dir, const char* cid) {
  Loop loop;
  morv::AppState state(data_dir / "vault.json");
  morv::Dispatcher dispatcher(morv::command_table(), state, morv::AppHandle{data_dir, "bench"}, loop.poster());
  if (cid == nullptr) return 0;
  const nlohmann::json challenge = {{"verdict_id", "v"},
                                    {"contract_id", "c"},
                                    {"provider_id", "p"},
                                    {"cid", cid},
                                    {"replica_id", "r"},
                                    {"archive_class", "a"},
                                    {"proof_family", "cryptographic_storage_proof"},
                                    {"worldview_id", "w"},
                                    {"challenge_nonce", "bench"}};
  const nlohmann::json args = {
      {"req", {{"blob_dir", (data_dir / "provider-blobs").string()}, {"challenge", challenge}}}};
  bool done = false, ok = false;
  std::string payload;
  dispatcher.handle("provider_prove", args.dump(), shell::Reply([&](bool good, std::string text) {
                      ok = good;
                      payload = std::move(text);
                      done = true;
                    }));
  loop.run_until(done);
  if (!ok) {
    std::fprintf(stderr, "provider_prove failed: %s\n", payload.c_str());
    return 1;
  }
  const auto root = nlohmann::json::parse(payload).at("CommitmentHash").get<std::string>();
  std::printf("%s\n", root.c_str());
  return 0;
}

// --- the floor --------------------------------------------------------------

using Digest = std::array<unsigned char, 32>;

// SHA-256 fetched once: a fetch per digest would cost more than the digest.
const EVP_MD* sha256_md() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

Digest sha256_tagged(EVP_MD_CTX* ctx, unsigned char tag, const void* p, std::size_t n) {
  Digest d{};
  EVP_DigestInit_ex(ctx, sha256_md(), nullptr);
  EVP_DigestUpdate(ctx, &tag, 1);
  EVP_DigestUpdate(ctx, p, n);
  EVP_DigestFinal_ex(ctx, d.data(), nullptr);
  return d;
}

// A node: 0x01 and "{left hex}|{right hex}".
Digest node(EVP_MD_CTX* ctx, const Digest& l, const Digest& r) {
  static constexpr char kHex[] = "0123456789abcdef";
  char text[129];
  for (int i = 0; i < 32; ++i) {
    text[2 * i] = kHex[l[i] >> 4];
    text[2 * i + 1] = kHex[l[i] & 15];
    text[65 + 2 * i] = kHex[r[i] >> 4];
    text[66 + 2 * i] = kHex[r[i] & 15];
  }
  text[64] = '|';
  return sha256_tagged(ctx, 0x01, text, sizeof text);
}

// One level up: pairs from the left, an odd last hash carried up.
void up(EVP_MD_CTX* ctx, std::vector<Digest>& level) {
  std::size_t n = 0;
  for (std::size_t i = 0; i + 1 < level.size(); i += 2) level[n++] = node(ctx, level[i], level[i + 1]);
  if (level.size() % 2) level[n++] = level.back();
  level.resize(n);
}

Digest root_of(EVP_MD_CTX* ctx, std::vector<Digest> level) {
  while (level.size() > 1) up(ctx, level);
  return level.at(0);
}

// The tree's root over the file at `path`, printed as hex.
int floor_child(const char* path) {
  constexpr std::size_t kChunk = 1024, kSegmentChunks = 1024, kSegment = kChunk * kSegmentChunks;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size == 0) return 1;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::size_t segments = static_cast<std::size_t>((size + kSegment - 1) / kSegment);
  const unsigned threads =
      static_cast<unsigned>(std::min<std::size_t>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u), segments));
  std::vector<Digest> roots(segments);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::vector<unsigned char> buf(kSegment);
    std::vector<Digest> leaves;
    for (std::size_t s; (s = next.fetch_add(1)) < segments;) {
      const std::uint64_t at = static_cast<std::uint64_t>(s) * kSegment;
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(kSegment, size - at));
      if (::pread(fd, buf.data(), n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) failed = true;
      leaves.clear();
      for (std::size_t c = 0; c < n; c += kChunk)
        leaves.push_back(sha256_tagged(ctx, 0x00, buf.data() + c, std::min(kChunk, n - c)));
      roots[s] = root_of(ctx, std::move(leaves));
      leaves = {};
    }
    EVP_MD_CTX_free(ctx);
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
  for (std::thread& t : helpers) t.join();
  ::close(fd);
  if (failed) return 1;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const Digest root = root_of(ctx, std::move(roots));
  EVP_MD_CTX_free(ctx);
  std::printf("%s\n", vault::encoding::hex_encode(root).c_str());
  return 0;
}

// --- the runs ---------------------------------------------------------------

struct Run {
  double seconds = 0;
  long peak_kib = 0;
  int status = -1;
};

Run run(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  Run r;
  rusage usage{};
  wait4(pid, &r.status, 0, &usage);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.peak_kib = usage.ru_maxrss;
  return r;
}

// The first line a child prints.
std::string first_line(const std::vector<std::string>& argv) {
  std::string command;
  for (const auto& a : argv) command += "'" + a + "' ";
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return {};
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  ::pclose(p);
  std::string out = got ? line : "";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// Writes `size` pseudo-random bytes to `path`; returns their SHA-256 (hex).
std::string write_blob(const fs::path& path, std::uint64_t size) {
  std::ofstream out(path, std::ios::binary);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  std::vector<std::uint64_t> block(1 << 17);  // 1 MiB
  std::uint64_t x = 0x9e3779b97f4a7c15u;
  for (std::uint64_t left = size; left > 0;) {
    for (auto& w : block) {
      x += 0x9e3779b97f4a7c15u;
      std::uint64_t z = x;
      z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
      z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
      w = z ^ (z >> 31);
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size() * 8));
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
    EVP_DigestUpdate(ctx, block.data(), n);
    left -= n;
  }
  unsigned char md[32];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return vault::encoding::hex_encode(md);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--child") return child(argv[2], argc >= 4 ? argv[3] : nullptr);
  if (argc == 3 && std::string(argv[1]) == "--floor") return floor_child(argv[2]);

  std::uint64_t size = std::uint64_t{1} << 30;
  if (const char* env = std::getenv("MORV_BENCH_PROVE_BYTES")) {
    const auto v = vault::encoding::parse_u64(env);
    if (!v || *v == 0) {
      std::fprintf(stderr, "MORV_BENCH_PROVE_BYTES must be a whole number above 0\n");
      return 2;
    }
    size = *v;
  }
  std::string tmpl = (fs::temp_directory_path() / "morv-prove-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path root = tmpl, data = root / "data", blobs = data / "provider-blobs";
  fs::create_directories(blobs);
  const fs::path scratch = blobs / "blob.tmp";
  const std::string cid = write_blob(scratch, size);
  const fs::path blob = blobs / cid;
  fs::rename(scratch, blob);

  const std::string self = self_path();
  const std::vector<std::string> sum = {"/usr/bin/sha256sum", blob.string()};
  const std::vector<std::string> prove = {self, "--child", data.string(), cid};
  const std::vector<std::string> idle = {self, "--child", data.string()};
  const std::vector<std::string> floor = {self, "--floor", blob.string()};
  run(sum);  // brings the blob into the page cache
  // The floor builds the very tree the proof does.
  const std::string proof_root = first_line(prove), floor_root = first_line(floor);
  if (proof_root.empty() || proof_root != floor_root) {
    std::fprintf(stderr, "the floor's root %s is not the proof's %s\n", floor_root.c_str(), proof_root.c_str());
    return 1;
  }

  std::vector<double> sum_s, prove_s, floor_s;
  long sum_kib = 0, prove_kib = 0, idle_kib = 0;
  bool failed = false;
  for (int round = 0; round < kRounds; ++round) {
    const Run s = run(sum), f = run(floor), p = run(prove), i = run(idle);
    failed = failed || s.status != 0 || f.status != 0 || p.status != 0 || i.status != 0;
    sum_s.push_back(s.seconds);
    floor_s.push_back(f.seconds);
    prove_s.push_back(p.seconds);
    sum_kib = std::max(sum_kib, s.peak_kib);
    prove_kib = std::max(prove_kib, p.peak_kib);
    idle_kib = std::max(idle_kib, i.peak_kib);
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  if (failed) {
    std::fprintf(stderr, "a child failed\n");
    return 1;
  }

  const double ratio = median(prove_s) / median(floor_s);
  const double extra_mib = static_cast<double>(prove_kib - idle_kib) / 1024.0;
  std::printf("blob: %llu bytes (%.1f MiB), median of %d rounds, blob in the page cache\n",
              static_cast<unsigned long long>(size), static_cast<double>(size) / (1 << 20), kRounds);
  std::printf("floor (the same tree, a plain loop on the same threads): %8.3f s\n", median(floor_s));
  std::printf("sha256sum (one thread, for comparison):                 %8.3f s   peak %7.1f MiB\n", median(sum_s),
              sum_kib / 1024.0);
  std::printf("provider_prove:                                         %8.3f s   peak %7.1f MiB\n", median(prove_s),
              prove_kib / 1024.0);
  std::printf("idle process:                                                      peak %7.1f MiB\n", idle_kib / 1024.0);
  std::printf("time: %.2fx the floor (target <= 1.2): %s\n", ratio, ratio <= 1.2 ? "met" : "MISSED");
  std::printf("memory: %+.1f MiB over idle (target <= 64): %s\n", extra_mib, extra_mib <= 64 ? "met" : "MISSED");
  return 0;
}
