#include "app/ModelFixture.h"

#include <filesystem>

namespace pelmix::test {
namespace {

class ConfigSetter : public ModelFixture {
protected:
    std::filesystem::file_time_type configTime() { return std::filesystem::last_write_time(dir / "config.json"); }
    Json storedConfig() { return Json::parse(readText(dir / "config.json")); }

    // A config.json with the default actions and a refractory of 0.5 s, so the start writes nothing.
    void writeCompleteConfig(const std::string& extra = {}) {
        Store s = store();
        AppConfig config;
        config.actions = ZoneAction::defaults(Grid{2, 2});
        s.save(config);
        if (!extra.empty()) {
            Json j = Json::parse(readText(dir / "config.json"));
            j.merge_patch(Json::parse(extra));
            writeText(dir / "config.json", j.dump(2));
        }
    }
};

TEST_F(ConfigSetter, AnEqualValueWritesAndAnnouncesNothing) {
    writeCompleteConfig();
    auto& app = makeModel();
    std::filesystem::remove(dir / "config.json");
    int announced = 0;
    QObject::connect(&app, &AppModel::configChanged, [&] { ++announced; });
    guard.calls.clear();
    app.setConfig(AppConfig(app.config()));
    EXPECT_EQ(announced, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "config.json"));
    EXPECT_TRUE(guard.calls.empty());
}

TEST_F(ConfigSetter, AFirstStartWritesTheDefaultActionsAndTheRefractoryFloor) {
    writeText(dir / "config.json", R"({"detector": {"refractory": 0.3}})");
    auto& app = makeModel();
    EXPECT_EQ(app.config().detector.refractory, 0.5);
    EXPECT_EQ(app.detector().settings().refractory, 0.5);
    const Json stored = storedConfig();
    EXPECT_EQ(stored["detector"]["refractory"], 0.5);
    EXPECT_EQ(stored["actions"].size(), 4u);
    EXPECT_EQ(stored["actions"]["z0"]["kind"], "desktopLeft");
}

TEST_F(ConfigSetter, AStoredConfigThatNeedsNothingIsNotRewritten) {
    writeCompleteConfig(R"({"detector": {"refractory": 0.7}})");
    const auto before = readText(dir / "config.json");
    std::filesystem::last_write_time(dir / "config.json",
                                     std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
    const auto stamp = configTime();
    auto& app = makeModel();
    EXPECT_EQ(app.config().detector.refractory, 0.7);
    EXPECT_EQ(configTime(), stamp);
    EXPECT_EQ(readText(dir / "config.json"), before);
}

} // namespace
} // namespace pelmix::test
