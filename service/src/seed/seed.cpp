/*
 * Creates the two starting accounts and the content of a new database, but only while the users
 * table is empty. The slow password hashing runs first. One transaction then inserts the users,
 * the optional demo and synthetic content and a meta row. The row counts are read after that
 * transaction returns, and the plain passwords are written last to a private JSON file under the
 * app's data directory.
 */
#include "seed/seed.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "app.hpp"
#include "auth.hpp"
#include "crypto.hpp"

namespace dz {

namespace {
std::string generate_password() {
  // 18 characters from an unambiguous alphabet: about 100 bits.
  static const std::string alphabet = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKMNPQRSTUVWXYZ23456789";
  // Each random byte is reduced modulo the alphabet size of 54 to pick one character, so byte 200
  // gives index 200 % 54 = 38, which is 'S'.
  auto raw = crypto::random_bytes(18);
  std::string out;
  for (unsigned char c : raw) out.push_back(alphabet[c % alphabet.size()]);
  return out;
}

void write_private_file(const std::filesystem::path& path, const std::string& text) {
  // The 0600 mode given to open applies only when the file is created, so the fchmod below also
  // tightens an existing file before the secrets go into it.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("cannot write " + path.string());
  ::fchmod(fd, 0600);
  size_t off = 0;
  // write may store fewer bytes than asked, so the loop resumes at off. A zero or negative return
  // closes the descriptor and throws.
  while (off < text.size()) {
    auto n = ::write(fd, text.data() + off, text.size() - off);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("cannot write " + path.string());
    }
    off += static_cast<size_t>(n);
  }
  ::close(fd);
}
}  // namespace

SeedResult seed_if_empty(Db& db, App& app, const SeedOptions& opts) {
  SeedResult r;
  // Any existing user counts as already seeded, so the default result comes back with seeded false
  // and no file is written.
  if (db.scalar("SELECT COUNT(*) FROM users").value_or(0) > 0) return r;
  r.seeded = true;
  r.accounts = {{"demo", generate_password(), false}, {"admin", generate_password(), true}};
  // Hashing is slow on purpose; do it before the write transaction.
  std::vector<std::string> hashes;
  for (auto& a : r.accounts) hashes.push_back(hash_password(a.password, app.pbkdf2_iterations));

  // All inserts, including those of the content helpers and seed_scale, run inside this one
  // transaction.
  db.transaction([&] {
    auto now = now_ms();
    for (size_t i = 0; i < r.accounts.size(); i++) {
      auto& a = r.accounts[i];
      db.run(
          "INSERT INTO users (username, email, password_hash, nickname, exam_label, "
          "is_superuser, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?)",
          a.username, a.username + "@dozuzodori.example", hashes[i],
          a.is_superuser ? "Content Admin" : "Demo Student", "Entrance Exam 2027", a.is_superuser,
          now, now);
    }
    if (opts.demo_content) {
      seed_flashcards(db);
      seed_questions(db, app.cfg.content_salt);
    }
    if (opts.scale > 0) seed_scale(db, app.cfg.content_salt, opts.scale);
    db.run(
        "INSERT OR REPLACE INTO meta (key, value) VALUES ('latest_desktop_version', '18.22.242')");
  });
  // These count whole tables, not only the rows added by this call.
  r.decks = static_cast<int>(db.scalar("SELECT COUNT(*) FROM decks").value_or(0));
  r.cards = static_cast<int>(db.scalar("SELECT COUNT(*) FROM cards").value_or(0));
  r.chapters = static_cast<int>(db.scalar("SELECT COUNT(*) FROM chapters").value_or(0));
  r.questions = static_cast<int>(db.scalar("SELECT COUNT(*) FROM questions").value_or(0));

  nlohmann::json list = nlohmann::json::array();
  for (auto& a : r.accounts)
    list.push_back(
        {{"username", a.username}, {"password", a.password}, {"is_superuser", a.is_superuser}});
  // Called only after the transaction has returned, so the passwords reach disk once the rows
  // exist.
  write_private_file(app.data_dir / "demo-accounts.json", list.dump(2) + "\n");
  return r;
}

}  // namespace dz
