// The programs' package images on a package file system whose archives are the 22 images (and
// one other): which images a program switch leaves searchable and where the current loaders
// point, and the table objects built again.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "game/app/program_files.h"
#include "game/packages/pkg_data.h"
#include "game/packages/pkg_fs.h"
#include "game/util/table_file.h"
#include "tests/game/app/app_env.h"

namespace {

// Checks which package images stay searchable as the running program changes, and where each
// group's current loader then points. The fixture installs a package file system with one archive
// per named image plus one unrelated archive, and fills the loader table with marker addresses.
// The tests call the switch and compare the enabled archive paths with a set worked out from the
// name table. The last test rebuilds the two table objects while no current loader is set.
[[maybe_unused]] const auto* g_env = ::testing::AddGlobalTestEnvironment(new app_test::HeapEnv);

class app_program_files : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int g = 0; g < kFileGroups; g++)
            for (int p = 0; p < kFilePrograms; p++)
                if (file_group_names[g][p]) names_.push_back(path(file_group_names[g][p]));
        // An image that belongs to no program. A switch must leave it enabled, so images_of adds
        // it by default.
        names_.push_back("other/image");
        archives_.resize(names_.size());
        // Pointers into the strings are taken only after the last push_back. A growing vector
        // moves its strings, and a short string may keep its characters inside the object, so
        // earlier pointers would dangle.
        for (size_t i = 0; i < names_.size(); i++) {
            archives_[i] = {};
            archives_[i].path.text = names_[i].data();
            archives_[i].path.length = names_[i].size();
            archives_[i].enabled = 1;
        }
        fs_ = new PackageFileSystem{};
        fs_->archives.items = archives_.data();
        fs_->archives.count = fs_->archives.capacity = archives_.size();
        saved_ = pkg_file_system;
        pkg_file_system = fs_;
        for (int g = 0; g < kFileGroups; g++) {
            current_loader[g] = nullptr;
            for (int p = 0; p < kFilePrograms; p++) file_group_loaders[g][p] = loader(g, p);
        }
        // As after the set-up: nothing searchable but the other image.
        for (PackageArchive& a : archives_) a.enabled = names_[&a - archives_.data()] == "other/image";
    }
    void TearDown() override {
        // The global must stop pointing at fs_ before fs_ is deleted.
        pkg_file_system = saved_;
        delete fs_;
        for (auto& row : file_group_loaders)
            for (PkgLoader*& l : row) l = nullptr;
    }
    // The path a loader mounts an image of this name under.
    static std::string path(const char* name) {
        char p[256];
        snprintf(p, sizeof p, pkg_data().image_path_format, name);
        return p;
    }
    // A distinct marker address per image; the switch only stores them.
    PkgLoader* loader(int g, int p) { return file_group_names[g][p] ? (PkgLoader*)&marks_[g][p] : nullptr; }
    std::set<std::string> enabled() const {
        std::set<std::string> s;
        for (const PackageArchive& a : archives_)
            if (a.enabled) s.insert(a.path.text);
        return s;
    }
    // The paths that should be enabled while program p runs. Groups in which p has no image have a
    // null name and are skipped.
    static std::set<std::string> images_of(int p, bool with_other = true) {
        std::set<std::string> s;
        for (int g = 0; g < kFileGroups; g++)
            if (file_group_names[g][p]) s.insert(path(file_group_names[g][p]));
        if (with_other) s.insert("other/image");
        return s;
    }
    std::vector<std::string> names_;
    std::vector<PackageArchive> archives_;
    PackageFileSystem* fs_ = nullptr;
    PackageFileSystem* saved_ = nullptr;
    char marks_[kFileGroups][kFilePrograms] = {};
};

}  // namespace

TEST_F(app_program_files, TwentyTwoImages) {
    // Programs 0 to 2 have 6 images each and program 3 has 4: 3 * 6 + 4 = 22, and the other image
    // makes 23. The names must differ because enabled() returns a set, where two archives with one
    // path would count once.
    EXPECT_EQ(names_.size(), 23u);
    EXPECT_EQ(std::set<std::string>(names_.begin(), names_.end()).size(), 23u) << "every image has its own name";
    EXPECT_EQ(images_of(3, false).size(), 4u);
    for (int p = 0; p < 3; p++) EXPECT_EQ(images_of(p, false).size(), 6u) << p;
    EXPECT_EQ(gutil_get_global_ptr(), fs_);
}

TEST_F(app_program_files, SwitchesEnableOnlyTheRunningProgramsImages) {
    // The first argument is the program being left, the second the one to run. Here they are equal
    // while nothing is enabled yet, and program 3's images must still come on.
    gutil_program_files_switch(3, 3);
    EXPECT_EQ(enabled(), images_of(3));
    for (int g = 0; g < 4; g++) EXPECT_EQ(current_loader[g], loader(g, 3)) << g;
    for (int g = 4; g < 6; g++) EXPECT_EQ(current_loader[g], nullptr) << "no game program ran yet";

    gutil_program_files_switch(3, 1);
    EXPECT_EQ(enabled(), images_of(1));
    for (int g = 0; g < 6; g++) EXPECT_EQ(current_loader[g], loader(g, 1)) << g;

    gutil_program_files_switch(1, 2);
    EXPECT_EQ(enabled(), images_of(2));
    // Leaving and entering the same program: if its images were disabled last, none would stay
    // searchable.
    gutil_program_files_switch(2, 2);
    EXPECT_EQ(enabled(), images_of(2)) << "the same program stays searchable";

    // Program 3 has images only in groups 0 to 3, so groups 4 and 5 have no new loader to take.
    // Their pointers stay on program 2's loaders although its images are no longer enabled.
    gutil_program_files_switch(2, 3);
    EXPECT_EQ(enabled(), images_of(3));
    for (int g = 0; g < 4; g++) EXPECT_EQ(current_loader[g], loader(g, 3)) << g;
    for (int g = 4; g < 6; g++) EXPECT_EQ(current_loader[g], loader(g, 2)) << "groups 4 and 5 keep program 2's";

    gutil_program_files_switch(3, 0);
    EXPECT_EQ(enabled(), images_of(0));
}

TEST_F(app_program_files, TablesAreBuiltAgain) {
    gutil_table_a = gutil_table_b = nullptr;
    EXPECT_TRUE(gutil_recreate_object());
    ASSERT_NE(gutil_table_a, nullptr);
    ASSERT_NE(gutil_table_b, nullptr);
    EXPECT_NE(gutil_table_a, gutil_table_b);
    EXPECT_EQ(gutil_table_a->data, nullptr) << "no loader: an empty table";
    EXPECT_EQ(gutil_table_a->record_count, 0u);
    // The second call finds both tables already in place. Only non-null is checked, since a
    // rebuilt table may land at the old address.
    EXPECT_TRUE(gutil_recreate_object());
    EXPECT_NE(gutil_table_a, nullptr);
}
