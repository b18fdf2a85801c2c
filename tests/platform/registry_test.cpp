/*
 * Exercises where the user's config and documents folders are found, and the INI-backed registry
 * that stores strings by key path and name. The fixture points HOME at a scratch folder and clears
 * XDG_CONFIG_HOME, so every lookup starts from a known home. After each test it puts the saved
 * variables back and deletes the folder. The tests pin down how sections, names and values are
 * matched and trimmed on reading, the exact text produced by writing, and the input and files that
 * are refused.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/random.h"
#include "platform/user_dirs.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes so that line endings are compared exactly.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates any missing parent folders first, then replaces the file's contents byte for byte.
void spit(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Points HOME and XDG_CONFIG_HOME at a scratch folder for the test's duration.
class UserFolders : public ::testing::Test {
 protected:
  // The random suffix keeps concurrent runs from sharing one folder.
  fs::path root = fs::temp_directory_path() /
                  ("tvx-registry-" + std::to_string(platform::random_below(1u << 30)));
  std::string saved_home, saved_config;
  bool had_home = false, had_config = false;

  void SetUp() override {
    fs::create_directories(root / "home");
    // Whether each variable existed is kept apart from its value, so TearDown unsets a variable
    // that was absent instead of setting it to an empty string.
    if (const char* h = std::getenv("HOME")) had_home = true, saved_home = h;
    if (const char* c = std::getenv("XDG_CONFIG_HOME")) had_config = true, saved_config = c;
    ::setenv("HOME", (root / "home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
  }
  void TearDown() override {
    had_home ? ::setenv("HOME", saved_home.c_str(), 1) : ::unsetenv("HOME");
    had_config ? ::setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1)
               : ::unsetenv("XDG_CONFIG_HOME");
    fs::remove_all(root);
  }
};

}  // namespace

TEST_F(UserFolders, ConfigAndDocumentsFollowTheDesktopSettings) {
  const fs::path home = root / "home";
  EXPECT_EQ(platform::config_folder(), home / ".config");
  EXPECT_EQ(platform::registry_file(), home / ".config/ConvTvx2Qztv/registry.ini");
  EXPECT_EQ(platform::documents_folder(), home / "Documents");

  ::setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  // A relative XDG_CONFIG_HOME is ignored and the default under HOME is used; an absolute one is
  // taken as it stands.
  EXPECT_EQ(platform::config_folder(), home / ".config");
  ::setenv("XDG_CONFIG_HOME", (root / "cfg").c_str(), 1);
  EXPECT_EQ(platform::config_folder(), root / "cfg");

  const struct {
    const char* line;
    fs::path expected;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"", home / "Mes documents"},
      {"  XDG_DOCUMENTS_DIR=\"/srv/docs\"", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"", home},
      {"XDG_DOCUMENTS_DIR=\"$HOMEdocs\"", home / "Documents"},
      {"XDG_DOCUMENTS_DIR=\"relative\"", home / "Documents"},
      {"XDG_DOCUMENTS_DIR=$HOME/unquoted", home / "Documents"},
      {"# XDG_DOCUMENTS_DIR=\"/commented\"", home / "Documents"},
  };
  // The file is read from the config folder, which now is root/cfg. Only a quoted value that is
  // absolute or starts with $HOME/ is used, and leading spaces before the key are allowed. $HOME
  // glued to a name, relative or unquoted values, and commented lines all fall back to
  // HOME/Documents.
  for (const auto& c : cases) {
    spit(root / "cfg/user-dirs.dirs",
         std::string("XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n") + c.line + "\n");
    EXPECT_EQ(platform::documents_folder(), c.expected) << c.line;
  }
}

TEST_F(UserFolders, ReadsValuesByKeyPathAndNameWithoutRegardToCase) {
  const fs::path file = root / "store.ini";
  spit(file,
       "; kept by hand\n"
       "[Software\\Orsenic\\Tallvik Express]\n"
       "DefaultFolderPath =  /home/me/Dossiers  \n"
       "Quoted = \"  padded  \"\n"
       "garbage line without equals\n"
       "[\\Software\\Orsenic\\QZ Tallvik]\r\n"
       "FolderPath7=/home/me/QZ\r\n"
       "Empty=\n"
       "[Other]\n"
       "FolderPath7=/wrong\n");
  // Section names match with or without the leading backslash and in any case. Unquoted values are
  // trimmed and quotes keep the spaces inside. Lines without '=' are skipped and CRLF endings are
  // accepted. A name in another section, or under a shorter key path, is not found.
  platform::Registry reg(file);
  const struct {
    const char* key;
    const char* name;
    std::optional<std::string> expected;
  } cases[] = {
      {"\\Software\\Orsenic\\Tallvik Express", "DefaultFolderPath", "/home/me/Dossiers"},
      {"\\SOFTWARE\\orsenic\\tallvik express", "defaultfolderpath", "/home/me/Dossiers"},
      {"\\Software\\Orsenic\\Tallvik Express", "Quoted", "  padded  "},
      {"\\Software\\Orsenic\\QZ Tallvik", "FolderPath7", "/home/me/QZ"},
      {"Software\\Orsenic\\QZ Tallvik", "Empty", ""},
      {"\\Software\\Orsenic\\QZ Tallvik", "DefaultFolderPath", std::nullopt},
      {"\\Software\\Orsenic", "FolderPath7", std::nullopt},
      {"\\Software\\Missing", "FolderPath7", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reg.read_string(c.key, c.name), c.expected) << c.key << " " << c.name;
  }
  EXPECT_EQ(platform::Registry(root / "absent.ini").read_string("\\A", "B"), std::nullopt);
}

TEST_F(UserFolders, WritesKeepOtherLinesAndReadBack) {
  const fs::path file = root / "deep/folder/store.ini";
  platform::Registry reg(file);
  reg.write_string("\\Software\\Orsenic\\Tallvik Express", "DefaultFolderPath", "/a");
  reg.write_string("\\Software\\Orsenic\\QZ Tallvik", "FolderPath7", " padded ");
  reg.write_string("\\software\\orsenic\\tallvik express", "Other", "\"quoted\"");
  reg.write_string("\\Software\\Orsenic\\Tallvik Express", "defaultfolderpath", "/b");
  // Sections are written without the leading backslash and in the spelling first used, while
  // rewriting a name replaces its line, the name's spelling included. Values with edge spaces or
  // quotes are wrapped in quotes with inner quotes doubled, and a blank line separates sections.
  EXPECT_EQ(slurp(file),
            "[Software\\Orsenic\\Tallvik Express]\n"
            "defaultfolderpath=/b\n"
            "Other=\"\"quoted\"\"\n"
            "\n"
            "[Software\\Orsenic\\QZ Tallvik]\n"
            "FolderPath7=\" padded \"\n");
  EXPECT_EQ(reg.read_string("\\Software\\Orsenic\\Tallvik Express", "DefaultFolderPath"), "/b");
  EXPECT_EQ(reg.read_string("\\Software\\Orsenic\\Tallvik Express", "Other"), "\"quoted\"");
  EXPECT_EQ(reg.read_string("\\Software\\Orsenic\\QZ Tallvik", "FolderPath7"), " padded ");

  spit(file, "; mine\n[K]\n; note\nA=1\n\n[L]\nB=2\n");
  // A new name goes after the section's last entry and ahead of its blank line; comments and other
  // sections stay as they were.
  reg.write_string("K", "C", "3");
  EXPECT_EQ(slurp(file), "; mine\n[K]\n; note\nA=1\nC=3\n\n[L]\nB=2\n");
}

TEST_F(UserFolders, RefusesWhatALineCannotHoldAndStoresThatAreNotOnes) {
  platform::Registry reg(root / "store.ini");
  EXPECT_THROW(reg.write_string("K", "A", "two\nlines"), std::invalid_argument);
  EXPECT_THROW(reg.write_string("K", "A=B", "x"), std::invalid_argument);
  EXPECT_THROW(reg.write_string("K", "", "x"), std::invalid_argument);
  EXPECT_THROW(reg.write_string("\\", "A", "x"), std::invalid_argument);
  EXPECT_THROW(reg.write_string("K]", "A", "x"), std::invalid_argument);
  // None of the refused writes leaves a file behind.
  EXPECT_FALSE(fs::exists(root / "store.ini"));

  spit(root / "big.ini", std::string(2 * 1024 * 1024, 'x'));
  // A 2 MiB file and a folder are each refused with runtime_error on the first read.
  EXPECT_THROW(platform::Registry(root / "big.ini").read_string("K", "A"), std::runtime_error);
  fs::create_directories(root / "dir.ini");
  EXPECT_THROW(platform::Registry(root / "dir.ini").read_string("K", "A"), std::runtime_error);
}
