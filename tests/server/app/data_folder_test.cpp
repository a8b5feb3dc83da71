#include "server/app/data_folder.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace qev::app {
namespace {

namespace fs = std::filesystem;

// Each test runs in a fresh working directory, since the rule works on
// paths relative to it.
class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_cwd_ = fs::current_path();
    dir_ = fs::temp_directory_path() / ("qev-data-folder-" + std::to_string(std::random_device{}()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    fs::remove_all(dir_);
  }
  static void old_database() {
    fs::create_directories("vorne-data");
    std::ofstream("vorne-data/vorne.db") << "db";
  }

  fs::path old_cwd_, dir_;
};

TEST_F(DataFolderTest, TakesOverTheOldFolder) {
  for (const char* data : {"qev-data", "qev-data/", "./qev-data"}) {
    SCOPED_TRACE(data);
    old_database();
    const fs::path settled = settle_data_folder(data);
    if (std::string_view(data) == "./qev-data") {
      // Not the same path component by component: left alone.
      EXPECT_EQ(settled, data);
      EXPECT_TRUE(fs::exists("vorne-data/vorne.db"));
      fs::remove_all("vorne-data");
      continue;
    }
    EXPECT_EQ(settled, data);
    EXPECT_TRUE(fs::exists("qev-data/vorne.db"));
    EXPECT_FALSE(fs::exists("vorne-data"));
    fs::remove_all("qev-data");
  }
}

TEST_F(DataFolderTest, LeavesEverythingElseAlone) {
  old_database();
  EXPECT_EQ(settle_data_folder("other"), "other");  // another folder never looks at vorne-data
  EXPECT_TRUE(fs::exists("vorne-data"));

  fs::create_directories("qev-data");  // the current folder exists already
  EXPECT_EQ(settle_data_folder("qev-data"), "qev-data");
  EXPECT_TRUE(fs::exists("vorne-data"));
  fs::remove_all("qev-data");

  fs::remove("vorne-data/vorne.db");  // an old folder without its database
  EXPECT_EQ(settle_data_folder("qev-data"), "qev-data");
  EXPECT_TRUE(fs::exists("vorne-data"));
  EXPECT_FALSE(fs::exists("qev-data"));

  fs::create_directories("vorne-data/vorne.db");  // not a regular file
  EXPECT_EQ(settle_data_folder("qev-data"), "qev-data");
  EXPECT_FALSE(fs::exists("qev-data"));
}

TEST_F(DataFolderTest, UsesTheOldFolderWhereItIsWhenTheRenameFails) {
  old_database();
  // A dangling link counts as nothing named "qev-data", yet blocks the rename.
  std::error_code ec;
  fs::create_symlink("nowhere", "qev-data", ec);
  if (ec) GTEST_SKIP() << "this system makes no symbolic links here: " << ec.message();
  EXPECT_EQ(settle_data_folder("qev-data"), "vorne-data");
  EXPECT_TRUE(fs::exists("vorne-data/vorne.db"));
}

}  // namespace
}  // namespace qev::app
