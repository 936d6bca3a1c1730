/*
 * Tracks which extension ids the agent has allowed or refused and which question is open, and
 * mirrors the allowed ones in a JSON file. An unknown id goes through begin_asking and then allow
 * or deny, and pairing tells where it stands. This state is guarded by m_mutex, which is released
 * before a save, because save reads the list through list() and that locks it again. Refusals and
 * asked ids never reach the file.
 */
#include "extension_bridge/trusted_extensions.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "support/atomic_file.hpp"

namespace tressival::extension_bridge {

namespace {

// The search takes no lock itself: for m_trusted the caller must already hold m_mutex, and keep it
// while using the iterator.
auto find_id(std::vector<TrustedExtension>& list, std::string_view id) {
  return std::find_if(list.begin(), list.end(), [&](const TrustedExtension& e) { return e.id == id; });
}

}  // namespace

// A document of the wrong shape is an error, while a bad entry is skipped and the rest still load.
Result<std::vector<TrustedExtension>> parse_trusted_extensions(std::string_view text) {
  auto parsed = support::parse_json(text);
  if (!parsed) return err(parsed.error());
  if (!parsed->is_object() || !parsed->contains("extensions") || !(*parsed)["extensions"].is_array())
    return err("expected an object with a list \"extensions\"");
  std::vector<TrustedExtension> out;
  for (const Json& entry : (*parsed)["extensions"]) {
    if (!entry.is_object()) continue;
    auto id = entry.find("id");
    if (id == entry.end() || !id->is_string() || !is_extension_id(id->get<std::string>())) continue;
    // Only the id is required. A version or allowedAt that is missing or not a string leaves the
    // default in place and the entry is kept.
    TrustedExtension e{id->get<std::string>(), std::nullopt, ""};
    if (auto v = entry.find("version"); v != entry.end() && v->is_string()) e.version = v->get<std::string>();
    if (auto a = entry.find("allowedAt"); a != entry.end() && a->is_string())
      e.allowed_at = a->get<std::string>();
    // The first of several entries with one id wins, together with its version and time.
    if (find_id(out, e.id) == out.end()) out.push_back(std::move(e));
  }
  return out;
}

std::string trusted_extensions_text(const std::vector<TrustedExtension>& list) {
  Json entries = Json::array();
  for (const auto& e : list) {
    Json entry{{"allowedAt", e.allowed_at}, {"id", e.id}};
    // Left out when unknown, so that reading the file back gives nullopt again rather than an
    // empty version.
    if (e.version) entry["version"] = *e.version;
    entries.push_back(std::move(entry));
  }
  return Json{{"extensions", std::move(entries)}}.dump(2) + "\n";
}

TrustedExtensions::TrustedExtensions(std::optional<std::filesystem::path> file) : m_file(std::move(file)) {}

Result<void> TrustedExtensions::load() {
  // No file configured, or none written yet, counts as success and leaves the list as it was.
  if (!m_file) return Result<void>{};
  std::error_code ec;
  if (!std::filesystem::exists(*m_file, ec)) return Result<void>{};
  auto text = support::read_file(*m_file);
  auto list =
      text ? parse_trusted_extensions(*text) : Result<std::vector<TrustedExtension>>(err(text.error()));
  if (!list) {
    // Kept for the agent to look at; the next save starts a new list beside it.
    auto aside = *m_file;
    // Appends to the file name itself: trusted-extensions.json becomes
    // trusted-extensions.json.unreadable. The /= operator would make it a path below the file.
    aside += ".unreadable";
    std::filesystem::rename(*m_file, aside, ec);
    return err(fmt::format("{} cannot be read ({}); it was moved to {}", m_file->string(), list.error(),
                           aside.string()));
  }
  std::lock_guard lock(m_mutex);
  m_trusted = std::move(*list);
  // Seeds the reported versions from the file, so version_of can answer before the extension
  // connects again in this run.
  for (const auto& e : m_trusted)
    if (e.version) m_versions[e.id] = *e.version;
  return Result<void>{};
}

Pairing TrustedExtensions::pairing(std::string_view id) const {
  std::lock_guard lock(m_mutex);
  // Refusal is looked at first because deny leaves the trusted list alone: an id present in both
  // counts as Denied.
  if (m_denied.contains(id)) return Pairing::Denied;
  auto trusted = std::any_of(m_trusted.begin(), m_trusted.end(), [&](const auto& e) { return e.id == id; });
  return trusted ? Pairing::Trusted : Pairing::Unknown;
}

std::vector<TrustedExtension> TrustedExtensions::list() const {
  std::lock_guard lock(m_mutex);
  return m_trusted;
}

bool TrustedExtensions::begin_asking(std::string_view id) {
  std::lock_guard lock(m_mutex);
  // An id turned away because another question is open is not marked as asked, so it can still get
  // its turn later. Once marked it stays so, whatever the answer.
  if (m_open_question || m_asked.contains(id) || m_denied.contains(id)) return false;
  if (find_id(m_trusted, id) != m_trusted.end()) return false;
  m_asked.emplace(id);
  m_open_question = std::string(id);
  return true;
}

// The caller holds m_mutex. An answer about another id leaves the question open: with "a" open,
// allowing "b" does not close it.
void TrustedExtensions::end_asking_locked(std::string_view id) {
  if (m_open_question == id) m_open_question.reset();
}

Result<void> TrustedExtensions::allow(std::string_view id, std::string allowed_at) {
  {
    std::lock_guard lock(m_mutex);
    end_asking_locked(id);
    m_denied.erase(std::string(id));
    // Already trusted: the earlier allowed_at stays and nothing is written.
    if (find_id(m_trusted, id) != m_trusted.end()) return Result<void>{};
    std::optional<std::string> version;
    // An id that was removed and is now allowed again gets back the version last known for it.
    if (auto v = m_versions.find(std::string(id)); v != m_versions.end()) version = v->second;
    m_trusted.push_back({std::string(id), std::move(version), std::move(allowed_at)});
  }
  // If the save fails the error is returned, but the id stays trusted in memory for this run.
  return save();
}

void TrustedExtensions::deny(std::string_view id) {
  std::lock_guard lock(m_mutex);
  end_asking_locked(id);
  m_denied.emplace(id);
}

Result<bool> TrustedExtensions::remove(std::string_view id) {
  {
    std::lock_guard lock(m_mutex);
    auto it = find_id(m_trusted, id);
    if (it == m_trusted.end()) return false;
    m_trusted.erase(it);
    // Without this the id would read as Unknown again, and one loaded from the file, never asked
    // about in this run, could raise a question at once.
    m_denied.emplace(id);
  }
  auto saved = save();
  if (!saved) return std::move(saved).take_error();
  return true;
}

void TrustedExtensions::note_version(std::string_view id, std::string version) {
  bool changed = false;
  {
    std::lock_guard lock(m_mutex);
    // Noted for untrusted ids too, so a later question or allow can use it. Copied here because
    // the version may be moved from below.
    m_versions[std::string(id)] = version;
    // An unchanged version skips the save, so a reconnecting extension does not rewrite the file
    // each time.
    if (auto it = find_id(m_trusted, id); it != m_trusted.end() && it->version != version) {
      it->version = std::move(version);
      changed = true;
    }
  }
  // Only shown to the agent; a failed save leaves the earlier version in the file.
  if (changed) (void)save();
}

std::optional<std::string> TrustedExtensions::version_of(std::string_view id) const {
  std::lock_guard lock(m_mutex);
  auto it = m_versions.find(std::string(id));
  if (it == m_versions.end()) return std::nullopt;
  return it->second;
}

Result<void> TrustedExtensions::save() const {
  if (!m_file) return Result<void>{};
  // Taken before list() locks m_mutex. Code that already holds m_mutex must not call save, since
  // that mutex is not recursive.
  std::lock_guard writing(m_save_mutex);
  const std::string text = trusted_extensions_text(list());
  std::error_code ec;
  std::filesystem::create_directories(m_file->parent_path(), ec);
  // Which extensions may act as the agent is nobody else's business on the machine.
  return support::write_file_atomic(*m_file, text, 0600);
}

}  // namespace tressival::extension_bridge
