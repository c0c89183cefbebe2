/*
 * Locates the shared config and credentials files, parses their INI-like text into per-profile
 * key/value maps, and reports the active profile name from the environment. LoadSharedConfig reads
 * the config file first and then the credentials file. Credentials values overwrite same-named
 * keys, and keys found only in the config file are kept.
 */
#include "aws/shared_config.h"

#include "base/text.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace aws {

namespace {

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

// Only HOME is read outside Windows. An empty home makes both default paths empty, which ReadFile
// treats as no file.
std::string HomeDir() {
  std::string home = Env("HOME");
#ifdef _WIN32
  if (home.empty()) home = Env("USERPROFILE");
#endif
  return home;
}

// Carriage returns are trimmed too, so files with CRLF line endings parse like LF ones.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Any failure to open returns no error, with exists set to false and out untouched. Only a stream
// error after opening is reported.
base::Error ReadFile(const std::string& path, std::string& out, bool& exists) {
  exists = false;
  if (path.empty()) return {};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};  // a missing file is as good as an empty one
  }
  exists = true;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return base::Errorf("failed to read shared config file {}", path);
  out = ss.str();
  return {};
}

}  // namespace

// The pointer refers into profiles and stays valid only while that map is not modified.
const ProfileSettings* SharedConfig::Find(std::string_view name) const {
  auto it = profiles.find(std::string(name));
  return it == profiles.end() ? nullptr : &it->second;
}

// A missing profile and a missing key both give "".
std::string SharedConfig::Get(std::string_view name, std::string_view key) const {
  const ProfileSettings* p = Find(name);
  if (!p) return "";
  auto it = p->find(std::string(key));
  return it == p->end() ? "" : it->second;
}

// An environment override is returned even when that file does not exist.
std::string SharedCredentialsFilePath() {
  std::string p = Env("AWS_SHARED_CREDENTIALS_FILE");
  if (!p.empty()) return p;
  std::string home = HomeDir();
  return home.empty() ? "" : home + "/.aws/credentials";
}

std::string SharedConfigFilePath() {
  std::string p = Env("AWS_CONFIG_FILE");
  if (!p.empty()) return p;
  std::string home = HomeDir();
  return home.empty() ? "" : home + "/.aws/config";
}

std::string ActiveProfileName() {
  std::string p = Env("AWS_PROFILE");
  if (p.empty()) p = Env("AWS_DEFAULT_PROFILE");
  return p.empty() ? "default" : p;
}

// True even when the variable names "default".
bool ProfileNamedByEnvironment() {
  return !Env("AWS_PROFILE").empty() || !Env("AWS_DEFAULT_PROFILE").empty();
}

// A config-file "[profile dev]" becomes profile "dev", while in a credentials file it stays
// "profile dev". Config sections such as "[sso-session x]" are skipped, and a header without "]"
// closes the current section, so its keys are dropped. Keys are lower-cased and values kept as
// written; a repeated key keeps the last value.
void ParseSharedFile(std::string_view text, bool config_file, SharedConfig& out) {
  ProfileSettings* section = nullptr;
  bool nested = false;  // inside an indented block of a "key =" line
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view raw = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    bool indented = !raw.empty() && (raw[0] == ' ' || raw[0] == '\t');
    std::string_view line = Trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line.front() == '[') {
      nested = false;
      size_t close = line.find(']');
      if (close == std::string_view::npos) {
        section = nullptr;
        continue;
      }
      std::string_view name = Trim(line.substr(1, close - 1));
      if (config_file && name != "default") {
        if (name.starts_with("profile ") || name.starts_with("profile\t")) {
          name = Trim(name.substr(8));
        } else {
          section = nullptr;  // sso-session, services: not profiles
          continue;
        }
      }
      section = name.empty() ? nullptr : &out.profiles[std::string(name)];
      continue;
    }
    if (!section) continue;
    // After a key with an empty value, indented lines are skipped until a section or an unindented
    // key. An indented line outside such a block is parsed as an ordinary key.
    if (indented && nested) continue;  // nested service settings
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key(Trim(line.substr(0, eq)));
    std::string_view value = Trim(line.substr(eq + 1));
    // Inline comments need white space before the marker.
    for (size_t i = 1; i < value.size(); ++i) {
      if ((value[i] == '#' || value[i] == ';') && (value[i - 1] == ' ' || value[i - 1] == '\t')) {
        value = Trim(value.substr(0, i));
        break;
      }
    }
    // An empty value opens a nested block and is not stored.
    nested = value.empty();
    if (nested) continue;
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    (*section)[key] = std::string(value);
  }
}

base::ErrorOr<SharedConfig> LoadSharedConfig() {
  SharedConfig cfg;
  std::string text;
  bool exists = false;
  if (auto err = ReadFile(SharedConfigFilePath(), text, exists)) return err;
  if (exists) ParseSharedFile(text, true, cfg);
  // ReadFile leaves out untouched when a file is missing, so without this clear the config text
  // would be parsed again as credentials.
  text.clear();
  if (auto err = ReadFile(SharedCredentialsFilePath(), text, exists)) return err;
  if (exists) {
    SharedConfig creds;
    ParseSharedFile(text, false, creds);
    // The merge is key by key rather than whole profiles, so a credentials section adds to and
    // overrides the same profile from the config file.
    for (auto& [name, settings] : creds.profiles) {
      auto& merged = cfg.profiles[name];
      for (auto& [k, v] : settings) merged[k] = v;
    }
  }
  return cfg;
}

}  // namespace aws
