// The services over a profile for the save tests: the package file system, the services (account,
// save job) and, when given, a fixed clock; the save storage is made by its first mount.
#pragma once

#include <vector>

#include "game/packages/pkg_fs.h"
#include "game/services/gsys_data.h"
#include "game/services/services.h"
#include "game/services/startup.h"
#include "platform_modules/plt.h"
#include "tests/game/services/gsys_env.h"

namespace gsys_test {

class SaveEnv : public GsysEnv {
  public:
    explicit SaveEnv(DateTimeRecord* clock = nullptr)
        : GsysEnv(std::vector<RomfsBuildFile>{{"data/none.bin", "x"}}), clock_(clock) {}
    void SetUp() override {
        GsysEnv::SetUp();
        PackageFsConfig c = {64, 1, 4, 1, 0, 1};
        pkg_fs_startup(&c);
        gsys_services_create(nullptr);
        if (clock_) gsys_date_time = clock_;
        ASSERT_EQ(plt_fs_mount_save_data(gsys_data().save_mount, &gsys_user_account->id), 0u);
        plt_fs_unmount(gsys_data().save_mount);
    }

  private:
    DateTimeRecord* clock_;
};

}  // namespace gsys_test
