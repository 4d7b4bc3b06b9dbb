/*
 * Checks how screens and apps replace one another, and how texts follow the language. Handlers,
 * screen contexts and apps write a line to a log when they are created, called or destroyed, and
 * the tests compare the whole log, so a changed order fails even if the end state is right. The
 * logs, the_app, g_lang and the app table are global: a test clears its log before it starts, and
 * those that change the other globals put them back at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/appdefs/zvn_app_table.hpp"
#include "core/appdefs/zvn_appdefs.hpp"
#include "core/utils/zvn_lang.hpp"

using namespace ZVN;

namespace {

// Handlers and screen destructors share this one log, which makes their order relative to each
// other visible.
std::vector<std::string> g_log;

struct ScreenA : APP_HANDLR_DC {
    ~ScreenA() override { g_log.push_back("~A"); }
};
struct ScreenB : APP_HANDLR_DC {
    ~ScreenB() override { g_log.push_back("~B"); }
};

// Both handlers ask for their context first and log afterwards, so a context that has to be
// replaced logs its end before the event that caused it. Events are logged as handler, event
// number and argument.
struct Owner : APP_HNDLR<Owner> {
    void hndr_a(event_type ev, arg_type arg) {
        auto& s = hndlr_context<ScreenA>(1);
        (void)s;
        g_log.push_back("a" + std::to_string(ev) + ":" + std::to_string(arg));
    }
    void hndr_b(event_type ev, arg_type arg) {
        hndlr_context<ScreenB>(2);
        g_log.push_back("b" + std::to_string(ev) + ":" + std::to_string(arg));
    }
};

} // namespace

TEST(AppHandler, EventOrderOnChange) {
    g_log.clear();
    Owner o;
    o.new_hndlr(&Owner::hndr_a, 7);
    o.hndlr_loop();
    // Changing the handler ends the old one at once: a gets event 2, its context is destroyed, and
    // only then does b get event 0 with argument 9.
    o.new_hndlr(&Owner::hndr_b, 9);
    // A null handler closes b in the same way, and the loop after it adds nothing to the log.
    o.new_hndlr(nullptr);
    o.hndlr_loop();
    EXPECT_EQ(g_log, (std::vector<std::string>{"a0:7", "a1:0", "a2:0", "~A", "b0:9", "b2:0", "~B"}));
}

TEST(AppHandler, ContextOfAnotherScreenIsReplaced) {
    g_log.clear();
    Owner o;
    // The context is planted by hand with id 2 while handler a asks for id 1, so a's first call
    // must destroy ScreenB and make a ScreenA.
    o._hndlr_dc = std::make_unique<ScreenB>();
    o._hndlr_dc->_scr_id = 2;
    o._hndlr = &Owner::hndr_a;
    o.hndlr_loop();
    EXPECT_EQ(g_log, (std::vector<std::string>{"~B", "a1:0"}));
    EXPECT_EQ(o._hndlr_dc->_scr_id, 1);
}

namespace {

std::vector<std::string> a_log;

struct TApp : APP_DEF {
    std::string name;
    bool request = false;
    explicit TApp(std::string n = "x") : name(std::move(n)) { a_log.push_back("new " + name); }
    ~TApp() override { a_log.push_back("del " + name); }
    void setup() override { a_log.push_back("setup " + name); }
    void loop() override {
        a_log.push_back("loop " + name);
        // Called from inside loop, exit only notes the next id and the argument; this app lives on
        // until process_request makes the change.
        if (request) the_app.exit(5, 42);
    }
};
struct First : TApp { First() : TApp("first") {} };
struct Second : TApp { Second() : TApp("second") {} };

// The manager calls this with the requested id, the current id and the argument of exit; the id it
// returns becomes the current one.
int change(APP_MGR& m, int next, int cur, int arg) {
    a_log.push_back("change " + std::to_string(next) + " " + std::to_string(cur) + " " + std::to_string(arg));
    m.new_app<Second>();
    return next;
}

} // namespace

TEST(AppManager, NewAppBuildsBeforeDestroyingTheOld) {
    a_log.clear();
    APP_MGR m;
    m.new_app<First>();
    m.new_app<Second>();
    // The new app is constructed while the old one still exists, so a constructor must not count
    // on the old app having let go of anything; setup runs after the old one is gone.
    EXPECT_EQ(a_log, (std::vector<std::string>{"new first", "setup first", "new second", "del first", "setup second"}));
}

TEST(AppManager, RequestServedOnceAfterLoop) {
    a_log.clear();
    the_app._app.reset();
    the_app._pf_change_app = &change;
    the_app._cur_app = 1;
    the_app.new_app<First>();
    EXPECT_FALSE(the_app.process_request()); // next id 0: nothing
    static_cast<TApp*>(the_app.get())->request = true;
    the_app.get()->loop();
    EXPECT_EQ(the_app._next_app, 5);
    EXPECT_TRUE(the_app.process_request());
    EXPECT_FALSE(the_app.process_request());
    EXPECT_EQ(the_app._cur_app, 5);
    EXPECT_EQ(the_app._next_app, 0);
    EXPECT_EQ(a_log, (std::vector<std::string>{"new first", "setup first", "loop first", "change 5 1 42",
                                               "new second", "del first", "setup second"}));
    // Dropping the app here also keeps its destructor from writing to a_log at program exit, when
    // the log may already be destroyed.
    the_app._app.reset();
    the_app._pf_change_app = nullptr;
}

TEST(AppTexts, PairsChosenByLanguage) {
    ML_STR_LITERAL s{{L"日本語", L"English"}};
    g_lang = 1;
    EXPECT_STREQ(s, L"English");
    // The same object now gives the other text, so the language is looked up at each use and not
    // fixed when the pair is made.
    g_lang = 0;
    EXPECT_STREQ(s.get(), L"日本語");
}


// An app of the registry test, with texts of its own.
ZVN_DECLARE_APP_DESC(RegApp)
struct RegApp : ZVN::APP_DEF {
    void setup() override {}
    void loop() override {}
};
// The order is title, then description, each with the language 0 text before the language 1 text.
ZVN_APP_TEXTS(RegApp, L"題", L"Title", L"説明", L"About")


TEST(AppTable, RowsByIdFallbackAndTextsPerLanguage) {
    static const AppEntry rows[] = {ZVN_APP_ENTRY(3, RegApp, make_app)};
    set_app_table({rows, 1, {0, 0, &make_app<RegApp>, nullptr, nullptr}});
    ASSERT_NE(nullptr, find_app_entry(3));
    EXPECT_EQ(nullptr, find_app_entry(4));
    EXPECT_EQ(0, fallback_app_entry().returned_id);
    EXPECT_NE(nullptr, dynamic_cast<RegApp*>(find_app_entry(3)->make(0, 0).get()));
    struct Case {
        // An unknown id and a language outside 0 and 1 must give an empty string and not null, as
        // EXPECT_STREQ tells the two apart.
        int lang, id;
        bool title;
        const wchar_t* want;
    } const cases[] = {
        {0, 3, true, L"題"}, {1, 3, true, L"Title"}, {0, 3, false, L"説明"}, {1, 3, false, L"About"},
        {0, 4, true, L""},   {2, 3, true, L""},      {-1, 3, false, L""},
    };
    for (const Case& c : cases) {
        g_lang = c.lang;
        EXPECT_STREQ(c.want, query_app_launch_message(c.id, c.title)) << c.lang << " " << c.id;
    }
    g_lang = 0;
    set_app_table({});
    EXPECT_EQ(nullptr, find_app_entry(3));
}

