/*
 * Keeps string values in an INI-style text file, and nothing is cached between calls, so each call
 * sees the file as it is now. read_string and write_string both reload the whole file with
 * load_lines, classify each line with parse_line and follow which section's normalized key
 * matches. write_string also checks its arguments so that the new line reads back the same, edits
 * the list of lines, writes it to a temporary file in the store's folder and renames that file
 * over the store.
 */
#include "platform/registry.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "platform/temp_file.h"
#include "platform/text_util.h"
#include "platform/user_dirs.h"

namespace platform {

namespace {

// A hand-kept settings file is a few kilobytes; refuse to load anything that is plainly not one.
constexpr std::uintmax_t kMaxStoreSize = 1024 * 1024;

// Folds only A to Z, so other bytes, including those of UTF-8 text, must match exactly.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

// Key paths are compared without their leading backslashes and with '/' read as '\'.
std::string normal_key(std::string_view key) {
  // For example, " /Software/Orsenic " becomes "\Software\Orsenic" and then "Software\Orsenic"; a
  // key made only of slashes or backslashes becomes empty.
  std::string k(trim(key));
  std::replace(k.begin(), k.end(), '/', '\\');
  const auto start = k.find_first_not_of('\\');
  return start == std::string::npos ? std::string() : k.substr(start);
}

// name and value are views into the raw line given to parse_line, so a Line is valid only while
// that string lives.
struct Line {
  enum Kind { kOther, kSection, kValue } kind = kOther;
  std::string_view name;   // section key path or value name
  std::string_view value;  // unquoted value
};

Line parse_line(std::string_view raw) {
  const std::string_view l = trim(raw);
  // Blank lines and comments come back as kOther, so they never change which section is current.
  if (l.empty() || l.front() == ';' || l.front() == '#') return {};
  if (l.front() == '[') {
    // "[abc" with no closing bracket is ignored; the section name is trimmed later by normal_key,
    // not here.
    if (l.back() != ']') return {};
    return {Line::kSection, l.substr(1, l.size() - 2), {}};
  }
  const auto eq = l.find('=');
  // A line such as "=x" has no name and is ignored.
  if (eq == std::string_view::npos || eq == 0) return {};
  std::string_view value = trim(l.substr(eq + 1));
  // "\"a b\"" becomes "a b"; a single '"' is shorter than 2 and stays as it is.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return {Line::kValue, trim(l.substr(0, eq)), value};
}

// exists tells a missing store (no lines, no throw) from a store that is there but cannot be used
// (throws).
std::vector<std::string> load_lines(const std::filesystem::path& file, bool& exists) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  exists = !ec && std::filesystem::exists(status);
  if (!exists) return {};
  if (!std::filesystem::is_regular_file(status)) {
    throw std::runtime_error("registry store is not a file: " + file.string());
  }
  const auto size = std::filesystem::file_size(file, ec);
  if (ec) throw std::runtime_error("registry store cannot be read: " + file.string());
  if (size > kMaxStoreSize) {
    throw std::runtime_error("registry store is too large to be one: " + file.string());
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("registry store cannot be read: " + file.string());
  std::vector<std::string> lines;
  // getline removes '\n' but keeps a '\r' at the end of a CRLF line; trim drops it when the line
  // is parsed.
  for (std::string line; std::getline(in, line);) lines.push_back(std::move(line));
  if (in.bad()) throw std::runtime_error("registry store cannot be read: " + file.string());
  return lines;
}

bool fits_on_a_line(std::string_view s) {
  return s.find_first_of("\r\n") == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

std::string encode_value(std::string_view value) {
  // Quotes keep blanks at either end and a value that itself is quoted.
  const bool quote =
      !value.empty() && (value.front() == ' ' || value.front() == '\t' || value.back() == ' ' ||
                         value.back() == '\t' || value.front() == '"');
  // "\"a\"" is written as "\"\"a\"\"", which parse_line unquotes once, back to "\"a\"".
  return quote ? "\"" + std::string(value) + "\"" : std::string(value);
}

}  // namespace

std::filesystem::path registry_file() {
  return config_folder() / "ConvTvx2Qztv" / "registry.ini";
}

Registry::Registry(std::filesystem::path file) : file_(std::move(file)) {}

std::optional<std::string> Registry::read_string(std::string_view key_path,
                                                 std::string_view value_name) const {
  bool exists = false;
  const auto lines = load_lines(file_, exists);
  const std::string key = normal_key(key_path);
  bool in_key = false;
  std::optional<std::string> found;
  for (const auto& raw : lines) {
    const Line line = parse_line(raw);
    if (line.kind == Line::kSection) {
      // Every section header resets in_key, so a key written as several sections collects values
      // from all of them.
      in_key = same_name(normal_key(line.name), key);
    } else if (line.kind == Line::kValue && in_key && same_name(line.name, trim(value_name))) {
      found = std::string(line.value);  // the last one wins, as a later edit would
    }
  }
  return found;
}

void Registry::write_string(std::string_view key_path, std::string_view value_name,
                            std::string_view value) {
  const std::string key = normal_key(key_path);
  const std::string_view name = trim(value_name);
  // An empty key would write "[]", and a ']' would end the section header early on reading.
  if (key.empty() || !fits_on_a_line(key) || key.find(']') != std::string::npos) {
    throw std::invalid_argument("invalid registry key path");
  }
  // A name with '=' would split at the wrong place, and a leading '[', ';' or '#' would make the
  // line a section or a comment instead of a value.
  if (name.empty() || !fits_on_a_line(name) || name.find('=') != std::string_view::npos ||
      name.front() == '[' || name.front() == ';' || name.front() == '#') {
    throw std::invalid_argument("invalid registry value name");
  }
  if (!fits_on_a_line(value)) throw std::invalid_argument("registry value holds a line break");

  bool exists = false;
  auto lines = load_lines(file_, exists);
  const std::string entry = std::string(name) + "=" + encode_value(value);

  // Replace the value where it stands, else add it at the end of its key, else add the key.
  std::ptrdiff_t key_end = -1;
  std::ptrdiff_t existing = -1;
  bool in_key = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line line = parse_line(lines[i]);
    if (line.kind == Line::kSection) {
      in_key = same_name(normal_key(line.name), key);
    } else if (in_key && line.kind == Line::kValue && same_name(line.name, name)) {
      existing = static_cast<std::ptrdiff_t>(i);
    }
    // key_end ends on the last section or value line of the last matching section, so comments and
    // blank lines after it stay after the new entry.
    if (in_key && line.kind != Line::kOther) key_end = static_cast<std::ptrdiff_t>(i);
  }
  if (existing >= 0) {
    lines[static_cast<std::size_t>(existing)] = entry;
  } else if (key_end >= 0) {
    // For example, with "[K]", "a=1" and "; note" at indexes 0 to 2, key_end is 1 and the entry is
    // inserted at 2, before the comment.
    lines.insert(lines.begin() + key_end + 1, entry);
  } else {
    // Puts one blank line between the last text line and the new section.
    if (!lines.empty() && !trim(lines.back()).empty()) lines.emplace_back();
    lines.push_back("[" + key + "]");
    lines.push_back(entry);
  }

  std::error_code ec;
  const auto folder = file_.parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  if (ec) throw std::runtime_error("registry folder cannot be created: " + folder.string());
  std::filesystem::path temp;
  try {
    // The temporary file is made in the store's own folder, so the rename below stays on one file
    // system.
    temp = create_temp_file("reg", folder.empty() ? std::filesystem::path(".") : folder);
  } catch (const std::system_error&) {
    throw std::runtime_error("registry store cannot be written: " + file_.string());
  }
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const auto& l : lines) out << l << '\n';
    out.flush();
    if (!out) {
      // Removing the temporary file on failure leaves only the old store, which has not been
      // touched.
      std::filesystem::remove(temp, ec);
      throw std::runtime_error("registry store cannot be written: " + file_.string());
    }
  }
  // The store is replaced in one step; when the rename fails, the old file stays as it was.
  std::filesystem::rename(temp, file_, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw std::runtime_error("registry store cannot be written: " + file_.string());
  }
}

}  // namespace platform
