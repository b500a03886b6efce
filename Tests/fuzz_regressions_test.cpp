// Every input that once crashed a fuzz target, replayed through that
// target's replayer (Fuzz/replay_main.cpp) in the ordinary build: one folder
// Fuzz/regressions/<thing>/ per target fuzz_<thing>.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(FuzzRegressions, EveryFolderReplaysThroughItsTarget) {
  // Both directories come from macros the build sets, so the test doesn't depend on the folder it
  // is started in.
  fs::path regressions = fs::path(QUORLANE_SOURCE_DIR) / "Fuzz" / "regressions";
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(regressions))
    if (entry.is_directory()) folders.push_back(entry.path());
  // With no folders the loop below would check nothing and the test would still pass.
  ASSERT_FALSE(folders.empty());
  for (const fs::path& folder : folders) {
    std::string name = folder.filename().string();
    fs::path replayer = fs::path(QUORLANE_REPLAY_DIR) / ("fuzz_" + name);
    fs::path source = fs::path(QUORLANE_SOURCE_DIR) / "Fuzz" / ("fuzz_" + name + ".cpp");
    EXPECT_TRUE(fs::exists(source)) << "Fuzz/regressions/" << name << " has no target Fuzz/fuzz_" << name << ".cpp";
    // A missing replayer is one failure; going on lets the remaining folders replay too.
    if (!fs::exists(replayer)) {
      ADD_FAILURE() << "no replayer " << replayer;
      continue;
    }
    EXPECT_FALSE(fs::is_empty(folder)) << name << " holds no input";
    fs::path log = fs::temp_directory_path() / ("quorlane-replay-" + name + ".log");
    // Both output streams go to the log, which becomes the failure message. The single quotes keep
    // a path with spaces in one piece.
    std::string command = "'" + replayer.string() + "' '" + folder.string() + "' >'" + log.string() + "' 2>&1";
    int status = std::system(command.c_str());
    // The exit status means something only when the process exited normally, so that is asked
    // first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name << ":\n" << readAll(log);
    fs::remove(log);
  }
}

}  // namespace
