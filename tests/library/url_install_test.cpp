// Installing styles from addresses against a loopback HTTPS server.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "library/catalogue_install.h"
#include "library/url_import.h"
#include "library/web_fixture.h"

namespace orlavine {
namespace {

using testing::WebLibrary;

const char* const kUserCSS =
    "/* ==UserStyle==\n@name Night Reader\n@version 1.0\n@namespace night\n==/UserStyle== */\n"
    "@-moz-document domain(\"example.com\") { body { color: white } }\n";

TEST(URLInstall, CatalogueAddressesOfEveryFormInstallTheCatalogueRecord) {
    WebLibrary t;
    const std::string host = t.web.hostPort();
    const std::string addresses[] = {
        "https://" + host + "/styles/101/dark-theme", "http://" + host + "/styles/102",
        "https://www." + host + "/styles/103/x", "http://www." + host + "/styles/104/y-2",
        "https://" + host + "/styles/chrome/105.json"};
    for (int n = 101; n <= 105; ++n) {
        t.serveCatalogueStyle(n, testing::catalogueRecord("Style " + std::to_string(n), "m"));
    }
    for (const std::string& address : addresses) {
        const URLImportOutcome outcome = importFromURL(address, t.webServices());
        EXPECT_EQ(outcome.result, URLImportResult::added) << address;
    }
    const styleDatabase saved = t.saved();
    ASSERT_EQ(saved.styles.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(saved.styles[i].source, "usorg");
        EXPECT_EQ(saved.styles[i].userstyleID, static_cast<std::int64_t>(101 + i));
        EXPECT_EQ(saved.styles[i].styleData.name, "Style " + std::to_string(101 + i));
    }
    EXPECT_TRUE(t.reporter.alerts.empty());

    // The same number again, and the same record under another number, are duplicates.
    t.serveCatalogueStyle(106, testing::catalogueRecord("Style 101", "m"));
    EXPECT_EQ(importFromURL(addresses[0], t.webServices()).result, URLImportResult::failed);
    EXPECT_EQ(importFromURL("https://" + host + "/styles/106", t.webServices()).result,
              URLImportResult::duplicate);
    ASSERT_EQ(t.reporter.alerts.size(), 2u);
    EXPECT_EQ(t.reporter.alerts[0].first, "Duplicate Style");
    EXPECT_EQ(t.reporter.alerts[0].second, "The style \"Style 101\" is already installed.");
    EXPECT_EQ(t.reporter.alerts[1].second, "The style \"Style 101\" is already installed.");
    EXPECT_EQ(t.saved().styles.size(), 5u);
}

TEST(URLInstall, CatalogueFailuresShowTheirAlertAndAddNothing) {
    WebLibrary t;
    const std::string host = t.web.hostPort();
    t.serve("/styles/chrome/7.json", "{\"name\": 12}");
    importFromURL("https://" + host + "/styles/7/x", t.webServices());  // not a record
    importFromURL("https://" + host + "/styles/8/x", t.webServices());  // 404
    importFromURL("https://" + host + "/", t.webServices());            // the home page
    importFromURL("https://" + host + "/styles/no-number", t.webServices());
    EXPECT_EQ(t.alertTitles(), (std::vector<std::string>{"JSON Error", "Error Getting Style",
                                                         "Unsupported URL", "Unsupported URL"}));
    EXPECT_TRUE(t.saved().styles.empty());
}

TEST(URLInstall, StyleFilesInstallAsUserCSSOrAsPlainCSS) {
    WebLibrary t;
    t.serve("/themes/night.user.css", kUserCSS);
    t.serve("/themes/plain.css", "body { margin: 0 }");
    t.serve("/themes/theme.less", "@c: red; body { color: @c }");
    t.serve("/themes/unnamed.user.css", "@-moz-document domain(\"a.org\") { p { color: blue } }");

    URLImportOutcome night = importFromURL(t.url("/themes/night.user.css"), t.webServices());
    EXPECT_EQ(night.result, URLImportResult::added);
    URLImportOutcome plain = importFromURL(t.url("/themes/plain.css"), t.webServices());
    EXPECT_EQ(plain.result, URLImportResult::addedWithoutRules);
    EXPECT_EQ(importFromURL(t.url("/themes/theme.less"), t.webServices()).result,
              URLImportResult::addedWithoutRules);
    EXPECT_EQ(importFromURL(t.url("/themes/unnamed.user.css"), t.webServices()).name,
              "unnamed.user");
    // Installing the same file twice finds the first copy.
    EXPECT_EQ(importFromURL(t.url("/themes/plain.css"), t.webServices()).result,
              URLImportResult::duplicate);

    const styleDatabase saved = t.saved();
    ASSERT_EQ(saved.styles.size(), 4u);
    EXPECT_EQ(saved.styles[0].styleData.name, "Night Reader");
    EXPECT_EQ(saved.styles[0].source, "usercss");
    EXPECT_EQ(saved.styles[0].downloadedFrom, t.url("/themes/night.user.css"));
    EXPECT_EQ(saved.styles[1].styleData.name, "plain");
    EXPECT_EQ(saved.styles[1].source, "custom");
    EXPECT_EQ(saved.styles[1].styleData.sections.at(0).code, "body { margin: 0 }");
    EXPECT_EQ(t.alertTitles(),
              (std::vector<std::string>{"CSS File Imported With No Rules",
                                        "CSS File Imported With No Rules", "Duplicate Style"}));
    EXPECT_EQ(t.postedNames(), (std::vector<std::string>(4, "addLatestStyle")));
}

TEST(URLInstall, BadAddressesAndBadAnswersAddNothing) {
    WebLibrary t;
    t.serve("/page.css", "<!DOCTYPE html><html><body>Not found</body></html>");
    t.serve("/latin1.css", "body { content: \"caf\xE9\" }");
    const std::string unsupported[] = {t.url("/theme.scss"), "https://a.example/", ""};
    const std::string unreadable[] = {
        "file:///etc/passwd.css",
        "ftp://127.0.0.1/x.css",
        "javascript:alert(1)//.css",
        "https://user:secret@127.0.0.1:" + std::to_string(t.web.port()) + "/plain.css",
        "https://b\xC3\xBC"
        "cher.example/x.css",
        t.url("/" + std::string(10 * 1024, 'a') + ".css"),
        t.url("/page.css"),
        t.url("/latin1.css"),
    };
    for (const std::string& address : unsupported) {
        EXPECT_EQ(importFromURL(address, t.webServices()).result, URLImportResult::failed);
        EXPECT_EQ(t.reporter.alerts.back().first, "Unsupported URL") << address;
    }
    for (const std::string& address : unreadable) {
        EXPECT_EQ(importFromURL(address, t.webServices()).result, URLImportResult::failed);
        EXPECT_EQ(t.reporter.alerts.back().first, "Error Getting Style") << address;
    }
    // Only the two real documents were asked for.
    EXPECT_EQ(t.web.requests(), 2);

    // A declined confirmation adds nothing either.
    t.serve("/ok.css", "p { color: green }");
    const URLImportOutcome declined = importFromURL(t.url("/ok.css"), t.webServices(),
                                                    [](const styleContainer&) { return false; });
    EXPECT_EQ(declined.result, URLImportResult::declined);
    EXPECT_EQ(declined.name, "ok");
    EXPECT_TRUE(t.saved().styles.empty());
}

TEST(URLInstall, TheSheetsRunReportsOnTheMainThreadAndTakesOneAddressAtATime) {
    WebLibrary t;
    t.serve("/slow.css", "p { color: teal }");
    t.holdAnswers();
    std::vector<std::function<void()>> mainQueue;
    std::mutex queueMutex;
    auto queueOnMain = [&](std::function<void()> work) {
        std::lock_guard lock(queueMutex);
        mainQueue.push_back(std::move(work));
    };
    std::optional<URLImportOutcome> outcome;
    {
        URLImportRun run(t.webServices(), queueOnMain);
        EXPECT_TRUE(run.start(t.url("/slow.css"), [&](const URLImportOutcome& o) { outcome = o; }));
        EXPECT_TRUE(run.running());
        EXPECT_FALSE(run.start(t.url("/slow.css"), {}));  // the button is disabled meanwhile
        t.releaseAnswers();
        run.wait();
        EXPECT_FALSE(outcome.has_value());  // not until the main thread runs its queue
        ASSERT_EQ(mainQueue.size(), 1u);
        mainQueue[0]();
        ASSERT_TRUE(outcome.has_value());
        EXPECT_TRUE(closesImportSheet(outcome->result));
        EXPECT_EQ(t.saved().styles.size(), 1u);

        // The sheet closes while its answer is queued for the main thread: the answer is
        // dropped, never delivered to the closed sheet.
        outcome.reset();
        mainQueue.clear();
        t.serve("/second.css", "p { color: navy }");
        EXPECT_TRUE(
            run.start(t.url("/second.css"), [&](const URLImportOutcome& o) { outcome = o; }));
        run.wait();
    }
    ASSERT_EQ(mainQueue.size(), 1u);
    mainQueue[0]();
    EXPECT_FALSE(outcome.has_value());

    // Closing the sheet while the server has not answered returns at once and adds nothing.
    t.holdAnswers();
    t.serve("/stalled.css", "p { color: red }");
    const int requestsBefore = t.requestCount();
    auto run = std::make_unique<URLImportRun>(t.webServices(), queueOnMain);
    EXPECT_TRUE(run->start(t.url("/stalled.css"), [&](const URLImportOutcome& o) { outcome = o; }));
    t.waitForRequests(requestsBefore + 1);
    const auto started = std::chrono::steady_clock::now();
    run.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2500));
    EXPECT_EQ(t.saved().styles.size(), 2u);
}

TEST(URLInstall, StylesAreNamedAfterTheirFile) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://a.example/themes/My%20Theme.css?v=2#top", "My Theme"},
        {"https://a.example/themes/night.user.css", "night.user"},
        {"https://a.example/css/", "css"},
        {"https://a.example/?file=x.css", "a.example"},
        {"https://a.example/%FF.css", "%FF"},  // escapes that make no text stay as written
    };
    for (const auto& [address, name] : cases) {
        EXPECT_EQ(styleNameForAddress(address), name) << address;
    }
}

}  // namespace
}  // namespace orlavine
