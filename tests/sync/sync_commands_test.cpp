// What a user of `orlavine sync` and `orlavine recover` sees, run against the built program with
// two throw-away homes sharing one account.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include <boost/json/parse.hpp>

#include "model/config.h"
#include "model/record_json.h"
#include "model/style_factory.h"
#include "support/test_support.h"
#include "sync/apache_server.h"
#include "sync/sync_account.h"

namespace orlavine::sync::testing {
namespace {

const std::filesystem::path kProgram = std::filesystem::path(ORLAVINE_BINARY_DIR) / "app/orlavine";

struct Outcome {
    int status = -1;
    std::string output;
};

// Runs the program with a home of its own; `input` goes to its standard input.
Outcome run(const std::filesystem::path& home, const std::string& arguments,
            const std::string& input = "") {
    orlavine::testing::writeText(home / "stdin", input);
    const std::string command =
        "cd '" + home.string() + "' && env ORLAVINE_HOME='" + (home / "data").string() +
        "' ORLAVINE_CONFIG='" + (home / "config").string() +
        "' DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent '" + kProgram.string() + "' " +
        arguments + " <'" + (home / "stdin").string() + "' 2>&1";
    Outcome result;
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), n);
    }
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

void addStyle(const std::filesystem::path& home, std::int64_t id, const std::string& name) {
    const std::filesystem::path file = home / "data" / "styledb.sdb";
    styleDatabase db;
    if (std::filesystem::exists(file)) {
        db = decodeDatabase(orlavine::testing::readText(file)).value();
    }
    styleContainer s = orlavine::testing::sampleStyle(id, name);
    s.styleData.sections[0].code = "/* " + name + " */";
    s.dateModified = Date::now();
    db.styles.push_back(s);
    db.randomHash = randomUInt32();
    db.dateModified = Date::now();
    orlavine::testing::writeText(file, encodeDatabase(db));
}

class SyncCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(kProgram)) {
            GTEST_SKIP() << "the program is not built: " << kProgram;
        }
    }
};

TEST_F(SyncCommands, TwoHomesSyncThroughAFolderAndRecoverARemovedStyle) {
    orlavine::testing::TempDir a;
    orlavine::testing::TempDir b;
    orlavine::testing::TempDir shared;
    addStyle(a.path(), 1, "alpha");
    addStyle(a.path(), 2, "beta");

    Outcome r = run(a.path(), "sync");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Sync is off"), std::string::npos) << r.output;

    r = run(a.path(), "sync setup '" + shared.path().string() + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("uploaded this one"), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::exists(a.path() / "data" / "styledb-pre-icloud.sdb"));
    r = run(b.path(), "sync setup 'file://" + shared.path().string() + "'");
    ASSERT_EQ(r.status, 0) << r.output;
    r = run(b.path(), "list");
    EXPECT_NE(r.output.find("alpha"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("beta"), std::string::npos) << r.output;

    r = run(a.path(), "remove 2");
    ASSERT_EQ(r.status, 0) << r.output;
    r = run(a.path(), "sync");
    ASSERT_EQ(r.status, 0) << r.output;
    r = run(b.path(), "sync");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("1 removed style(s) can be recovered"), std::string::npos) << r.output;
    r = run(b.path(), "list");
    EXPECT_EQ(r.output.find("beta"), std::string::npos) << r.output;

    r = run(b.path(), "recover");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("1\t2\tbeta"), std::string::npos) << r.output;
    r = run(b.path(), "recover 5");
    EXPECT_EQ(r.status, 2) << r.output;
    // The account's library cannot be written: the style comes back here, and the command
    // says the upload is still to come and fails.
    const auto record = shared.path() / CloudContainerIdentifier / "styleDatabase.sdb";
    std::filesystem::rename(record, shared.path() / "kept.sdb");
    std::filesystem::create_directory(record);
    r = run(b.path(), "recover 1");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Recovered 1 style(s)."), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the next sync uploads them"), std::string::npos) << r.output;
    std::filesystem::remove(record);
    std::filesystem::rename(shared.path() / "kept.sdb", record);
    r = run(b.path(), "sync");
    ASSERT_EQ(r.status, 0) << r.output;
    r = run(b.path(), "recover");
    EXPECT_NE(r.output.find("No styles to recover."), std::string::npos) << r.output;
    r = run(a.path(), "sync");
    ASSERT_EQ(r.status, 0) << r.output;
    r = run(a.path(), "list");
    EXPECT_NE(r.output.find("beta"), std::string::npos) << r.output;

    r = run(a.path(), "sync off");
    ASSERT_EQ(r.status, 0) << r.output;
    r = run(a.path(), "sync");
    EXPECT_EQ(r.status, 1) << r.output;
}

// What a second machine must never lose: a switch or a rename made there before the other
// machine's change arrived, a style added by a command while a watcher runs, and the defaults of
// the preferences the user never changed.
TEST_F(SyncCommands, TwoHomesKeepSwitchesRenamesStylesAddedUnderAWatcherAndDefaults) {
    orlavine::testing::TempDir a;
    orlavine::testing::TempDir b;
    orlavine::testing::TempDir shared;
    addStyle(a.path(), 1, "alpha");
    addStyle(a.path(), 2, "beta");
    ASSERT_EQ(run(a.path(), "sync setup '" + shared.path().string() + "'").status, 0);
    ASSERT_EQ(run(b.path(), "sync setup '" + shared.path().string() + "'").status, 0);

    const auto prefs = boost::json::parse(
        orlavine::testing::readText(shared.path() / "orlavine-library" / "preferences.json"));
    EXPECT_EQ(prefs.at("toggleShortcut"), 1) << prefs;
    EXPECT_EQ(prefs.at("ACEFontSize"), 12) << prefs;

    ASSERT_EQ(run(a.path(), "rename 2 'beta renamed'").status, 0);
    ASSERT_EQ(run(a.path(), "sync").status, 0);
    ASSERT_EQ(run(b.path(), "disable 1").status, 0);
    Outcome r = run(b.path(), "sync");
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(run(a.path(), "sync").status, 0);
    for (const auto& home : {a.path(), b.path()}) {
        r = run(home, "list");
        EXPECT_NE(r.output.find("off  custom   alpha"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("beta renamed"), std::string::npos) << r.output;
    }

    // A watcher runs in A while a command adds a style there and B changes the account.
    const std::string watch =
        "cd '" + a.path().string() + "' && env ORLAVINE_HOME='" + (a.path() / "data").string() +
        "' ORLAVINE_CONFIG='" + (a.path() / "config").string() +
        "' DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent '" + kProgram.string() +
        "' sync --watch --interval 5 >'" + (a.path() / "watch.log").string() +
        "' 2>&1 & echo $! >'" + (a.path() / "watch.pid").string() + "'";
    ASSERT_EQ(std::system(watch.c_str()), 0);
    ASSERT_EQ(run(a.path(), "new delta").status, 0);
    ASSERT_EQ(run(b.path(), "rename 1 'alpha from b'").status, 0);
    ASSERT_EQ(run(b.path(), "sync").status, 0);
    // The watcher takes B's change in; wait for it (bounded), then stop it.
    bool merged = false;
    for (int i = 0; i < 300 && !merged; ++i) {
        merged =
            orlavine::testing::readText(a.path() / "data" / "styledb.sdb").find("alpha from b") !=
            std::string::npos;
        if (!merged) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    const std::string stop = "kill $(cat '" + (a.path() / "watch.pid").string() + "')";
    (void)std::system(stop.c_str());
    ASSERT_TRUE(merged) << orlavine::testing::readText(a.path() / "watch.log");
    r = run(a.path(), "list");
    EXPECT_NE(r.output.find("delta"), std::string::npos) << r.output;
    ASSERT_EQ(run(a.path(), "sync").status, 0);
    ASSERT_EQ(run(b.path(), "sync").status, 0);
    r = run(b.path(), "list");
    EXPECT_NE(r.output.find("delta"), std::string::npos) << r.output;
}

// A sync that could not do its work says so once and exits 1; so does `sync off` when the
// settings cannot be written, which then does not claim that sync is off.
TEST_F(SyncCommands, FailuresExitNonZeroAndAreNotReportedAsDone) {
    orlavine::testing::TempDir home;
    orlavine::testing::TempDir shared;
    addStyle(home.path(), 1, "alpha");
    ASSERT_EQ(run(home.path(), "sync setup '" + shared.path().string() + "'").status, 0);

    // The account's library record cannot be read: a folder stands where the file was.
    const auto record = shared.path() / CloudContainerIdentifier / "styleDatabase.sdb";
    ASSERT_TRUE(std::filesystem::remove(record));
    std::filesystem::create_directory(record);
    Outcome r = run(home.path(), "sync");
    EXPECT_EQ(r.status, 1) << r.output;
    const std::string line = "Cannot reach the cloud library";
    const std::size_t at = r.output.find(line);
    EXPECT_NE(at, std::string::npos) << r.output;
    EXPECT_EQ(r.output.find(line, at + 1), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("in step"), std::string::npos) << r.output;
    std::filesystem::remove(record);
    r = run(home.path(), "sync");
    EXPECT_EQ(r.status, 0) << r.output;

    // The settings folder is a file: app.json cannot be written.
    const auto config = home.path() / "config";
    std::filesystem::rename(config, home.path() / "config.kept");
    orlavine::testing::writeText(config, "not a folder");
    r = run(home.path(), "sync off");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("Cannot switch sync off"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Sync is off"), std::string::npos) << r.output;
}

TEST_F(SyncCommands, AWrongPasswordIsRefusedAndNeverWrittenToTheSettings) {
    if (auto why = ApacheServer::unavailable()) {
        GTEST_SKIP() << *why;
    }
    ApacheServer apache("ann", "right");
    ASSERT_TRUE(apache.failure().empty()) << apache.failure();
    orlavine::testing::TempDir home;
    Outcome r = run(home.path(), "sync setup '" + apache.baseURL() + "' ann", "wrong-password\n");
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("refused"), std::string::npos) << r.output;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
        if (entry.is_regular_file() && entry.path().filename() != "stdin") {
            EXPECT_EQ(orlavine::testing::readText(entry.path()).find("wrong-password"),
                      std::string::npos)
                << entry.path();
        }
    }
    r = run(home.path(), "sync setup 'ftp://example.org/' ann");
    EXPECT_EQ(r.status, 2) << r.output;
}

// A password written into the address would end up in app.json in plain text: such addresses are
// refused before anything is asked or stored.
TEST_F(SyncCommands, AnAddressWithAUserNameOrPasswordIsRefusedAndNothingIsStored) {
    const char* const addresses[] = {
        "https://bob:s3cret-pw@dav.example.invalid/dav/",
        "http://bob:s3cret-pw@dav.example.invalid",
        "https://bob@dav.example.invalid/s3cret-pw/",
        "https://:s3cret-pw@dav.example.invalid:8443/dav?x=1",
    };
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        orlavine::testing::TempDir home;
        addStyle(home.path(), 1, "alpha");
        const Outcome r =
            run(home.path(), std::string("sync setup '") + address + "' bob", "typed-password\n");
        EXPECT_EQ(r.status, 2) << r.output;
        EXPECT_NE(r.output.find("The address must not hold a user name or password; give the user "
                                "name separately and the password when asked."),
                  std::string::npos)
            << r.output;
        EXPECT_FALSE(std::filesystem::exists(home.path() / "config" / "app.json"));
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path())) {
            if (entry.is_regular_file() && entry.path().filename() != "stdin") {
                EXPECT_EQ(orlavine::testing::readText(entry.path()).find("s3cret-pw"),
                          std::string::npos)
                    << entry.path();
            }
        }
    }
    // An @ after the host is part of the path, not a user name.
    EXPECT_TRUE(parseAccountAddress("https://dav.example.invalid/users/bob@example.org/"));
}

TEST_F(SyncCommands, SetupKeepsThePasswordInTheKeyringAndLaterRunsUseIt) {
    if (auto why = ApacheServer::unavailable()) {
        GTEST_SKIP() << *why;
    }
    if (std::system("command -v dbus-run-session >/dev/null && command -v gnome-keyring-daemon "
                    ">/dev/null") != 0) {
        GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon is not installed";
    }
    ApacheServer apache("ann", "right password");
    ASSERT_TRUE(apache.failure().empty()) << apache.failure();
    orlavine::testing::TempDir home;
    addStyle(home.path(), 1, "alpha");
    const std::string h = home.path().string();
    const std::string program = "ORLAVINE_HOME='" + h + "/data' ORLAVINE_CONFIG='" + h +
                                "/config' '" + kProgram.string() + "'";
    // A private session bus with its own unlocked keyring; the user's own is never reached.
    const std::string script =
        "export HOME='" + h + "' XDG_DATA_HOME='" + h + "/xdg' XDG_RUNTIME_DIR='" + h +
        "'; mkdir -p '" + h +
        "/xdg'; echo -n test | gnome-keyring-daemon --unlock --components=secrets "
        ">/dev/null 2>&1 || exit 77; "
        "echo 'right password' | " +
        program + " sync setup '" + apache.baseURL() + "' ann || exit 1; " + program +
        " sync </dev/null || exit 2; exit 0";
    orlavine::testing::writeText(home.path() / "script.sh", script);
    const std::string command =
        "dbus-run-session -- sh '" + h + "/script.sh' >'" + h + "/log' 2>&1";
    const int status = std::system(command.c_str());
    const std::string log = orlavine::testing::readText(home.path() / "log");
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "gnome-keyring-daemon could not start: " << log;
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log;
    EXPECT_NE(log.find("Sync is on with"), std::string::npos) << log;
    EXPECT_NE(log.find("The library and the account are in step."), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::exists(apache.davFolder() / CloudContainerIdentifier /
                                        "styleDatabase.sdb"));
    // The settings hold the address and the user name, never the password.
    const std::string settings = orlavine::testing::readText(home.path() / "config" / "app.json");
    EXPECT_NE(settings.find("ann"), std::string::npos) << settings;
    EXPECT_EQ(settings.find("right password"), std::string::npos) << settings;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path() / "data")) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(orlavine::testing::readText(entry.path()).find("right password"),
                      std::string::npos)
                << entry.path();
        }
    }
}

}  // namespace
}  // namespace orlavine::sync::testing
