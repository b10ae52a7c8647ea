// The localizer's queries and the Apply operations, on small documents that each show one rule,
// and on the built-in language file.
#include "core/i18n/FakeTargets.h"
#include "i18n/LanguageFile.h"
#include "i18n/PieLocalizer.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

using namespace kel;
using namespace kel::PieLang;
using kel::test::FakeDialog;
using kel::test::FakeMenu;

namespace {

// Each item in this fixture shows one rule: doubled IDs, an empty or missing Name, menu positions
// past the end or below zero, Type values 1, 2, -1 and text, a control the dialog lacks, and
// sections with the same name at different depths. The literal is raw, so the "\n" in
// tip-restart-app stays as a backslash followed by n.
const char* const kFixture = R"(<?xml version="1.0" encoding="utf-8"?>
<XmlLocalization>
  <LocalLang Name="Test" FileName="test.xml">
    <Menu>
      <Main>
        <Entries>
          <Item ID="0" Name="File" />
          <Item ID="1" Name="" />
          <Item ID="3" Name="Settings" />
          <Item ID="9" Name="Beyond the menu" />
          <Item ID="-1" Name="Negative" />
        </Entries>
        <Commands>
          <Item ID="32771" Name="New" />
          <Item ID="32771" Name="New again" />
          <Item ID="32772" Name="" />
          <Item ID="32772" Name="Open" />
          <Item ID="40000" Name="Not in the menu" />
        </Commands>
        <ToolbarTips>
          <Item ID="57345" Name="Ready" />
        </ToolbarTips>
      </Main>
      <OneSite>
        <Commands>
          <Item ID="32796" Name="Download" />
        </Commands>
      </OneSite>
    </Menu>
    <Dialog>
      <TestDlg Title="Test &amp; title">
        <Item ID="1" Name="OK" />
        <Item ID="0" Name="ID zero" />
        <Item Name="no ID" />
        <Item ID="2" />
        <Item ID="3" Name="" />
        <Item ID="4" Type="1" Name="A;B" />
        <Item ID="5" Type="1" Name="A;;B;" />
        <Item ID="6" Type="2" Name="Type two" />
        <Item ID="7" Type="-1" Name="Negative type" />
        <Item ID="8" Type="x" Name="Type text counts as 0" />
        <Item ID="99" Name="No such control" />
        <Item ID="9" Name="  kept  blanks  " />
        <Item ID="1" Name="OK, later item wins" />
      </TestDlg>
      <Group>
        <Inner>
          <Deep Title="nested in Inner" />
        </Inner>
        <Deep Title="direct in Group" />
      </Group>
      <Branch>
        <Twig>
          <Leaf Title="depth first" />
        </Twig>
      </Branch>
      <Other>
        <Leaf Title="breadth first" />
      </Other>
      <Inner Title="direct child" />
      <NoTitle>
        <Item ID="1" Name="x" />
      </NoTitle>
    </Dialog>
    <AppTitle Name="Test App" />
    <SpeStrings>
      <site Value="Station" />
      <empty Value="" />
      <novalue />
    </SpeStrings>
    <TipStrings>
      <tip-restart-app Value="One.\nTwo?" />
      <tip-input-range Value="%d ~ %d" />
    </TipStrings>
  </LocalLang>
</XmlLocalization>
)";

// doc is declared before localizer, so it is destroyed after it, and the attached localizer never
// outlives the document it reads.
struct Loaded {
    // Attach is called whatever the parse gave; the unusable-document test relies on this and then
    // expects IsAttached to be false.
    explicit Loaded(const char* xml) {
        doc = ParseLanguageBytes(xml);
        localizer.Attach(doc.get());
    }
    std::unique_ptr<tinyxml2::XMLDocument> doc;
    PieLocalizer localizer;
};

} // namespace

TEST(PieLocalizer, ApplyDialogSetsTitleCaptionsAndListsBySkipRules) {
    Loaded l(kFixture);
    // The dialog has controls 1 to 9 only, so item 99 finds no control and item 0 targets none.
    FakeDialog dlg({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The result is 1 when the section is found, whatever the individual items did.
    ASSERT_EQ(l.localizer.ApplyDialog(&dlg, "TestDlg"), 1);

    EXPECT_EQ(dlg.title, "Test & title");
    // ID 1 ends with "OK, later item wins" because items are applied in order and the later one
    // overwrites. Type "x" reads as 0, so ID 8 is set as a caption. The blanks in ID 9 are kept as
    // written.
    const std::map<int, std::string> texts = {
        {1, "OK, later item wins"}, {8, "Type text counts as 0"}, {9, "  kept  blanks  "}};
    EXPECT_EQ(dlg.texts, texts); // ID 0, no ID, no Name, empty Name, Type 2 and -1 change nothing
    // Type 1 items fill a list through the entry-list rule: "A;B" keeps only "A" because text
    // after the last semicolon is dropped, and "A;;B;" gives an empty middle entry.
    const std::map<int, std::vector<std::string>> lists = {{4, {"A"}}, {5, {"A", "", "B"}}};
    EXPECT_EQ(dlg.lists, lists);
}

TEST(PieLocalizer, ApplyDialogFindsSectionsDirectFirstThenDepthFirst) {
    Loaded l(kFixture);
    struct Case {
        const char* section;
        int result;
        std::string title;
    };
    // Traced: "Inner" is both Dialog's child and nested in Group, and the direct one wins. "Deep"
    // lies under Group both inside Inner and directly, and Group's direct child wins. "Leaf" is
    // found in Branch/Twig before Other/Leaf, so Dialog's subtrees are searched depth first in
    // document order.
    const Case cases[] = {
        {"Inner", 1, "direct child"},   // a direct child of Dialog beats a nested one
        {"Deep", 1, "direct in Group"}, // in each subtree, its direct children come first
        {"Leaf", 1, "depth first"},
        {"NoTitle", 1, "Dialog"}, // no Title: the window keeps its own
        {"Missing", 0, "Dialog"},
        {"", 0, "Dialog"},
        {"testdlg", 0, "Dialog"}, // element names are case-sensitive
    };
    // Each case gets a new dialog whose title starts as "Dialog", so a title still equal to
    // "Dialog" shows that nothing was written.
    for (const auto& c : cases) {
        FakeDialog dlg({1});
        EXPECT_EQ(l.localizer.ApplyDialog(&dlg, c.section), c.result) << c.section;
        EXPECT_EQ(dlg.title, c.title) << c.section;
    }
    // A null window is accepted: the section is still found, so the answer is 1.
    EXPECT_EQ(l.localizer.ApplyDialog(nullptr, "TestDlg"), 1);
}

TEST(PieLocalizer, MenusRenameEntriesByPositionAndCommandsById) {
    Loaded l(kFixture);
    // Five top entries and three commands. 32796 belongs only to OneSite, so the main menu leaves
    // it unnamed.
    FakeMenu menu(5, {32771, 32772, 32796});
    ASSERT_EQ(l.localizer.ApplyMainMenu(&menu), 1);
    // Entries are renamed by position. ID 0 and ID 3 rename their entries. ID 1 has an empty Name,
    // so that entry stays "entry". IDs 9 and -1 lie outside 0..4 and rename nothing.
    EXPECT_EQ(menu.entries,
              (std::vector<std::string>{"File", "entry", "entry", "Settings", "entry"}));
    // Every item is applied in order, so with a doubled ID the last non-empty one stays.
    const std::map<int, std::string> commands = {{32771, "New again"}, {32772, "Open"}};
    EXPECT_EQ(menu.commands, commands);

    // The site menu reads only OneSite's Commands, so 32771 is not renamed there even though Main
    // names it.
    FakeMenu site(0, {32796, 32771});
    ASSERT_EQ(l.localizer.ApplySiteMenu(&site), 1);
    EXPECT_EQ(site.commands, (std::map<int, std::string>{{32796, "Download"}}));
}

TEST(PieLocalizer, MenusWithoutTheirSectionsRenameNothing) {
    struct Case {
        const char* menu;
        int main;
        int site;
        std::size_t renamedCommands;
    };
    // The main menu answers 1 only when Main has Entries, and the site menu only when OneSite
    // exists. A missing Commands group still answers 1 but renames nothing.
    const Case cases[] = {
        {"", 0, 0, 0},
        {"<Main><Commands><Item ID='5' Name='x'/></Commands></Main>", 0, 0, 0}, // no Entries
        {"<Main><Entries/></Main><OneSite/>", 1, 1, 0}, // a Main without Commands
    };
    for (const auto& c : cases) {
        // Only the Menu contents vary; the root and LocalLang around them stay the same for every
        // case.
        const std::string xml = std::string("<XmlLocalization><LocalLang><Menu>") + c.menu +
                                "</Menu></LocalLang></XmlLocalization>";
        Loaded l(xml.c_str());
        // Command 5 is what the second case's item would rename if Main without Entries were still
        // applied.
        FakeMenu menu(2, {5});
        EXPECT_EQ(l.localizer.ApplyMainMenu(&menu), c.main) << c.menu;
        EXPECT_EQ(l.localizer.ApplySiteMenu(&menu), c.site) << c.menu;
        EXPECT_EQ(menu.commands.size(), c.renamedCommands) << c.menu;
    }
}

TEST(PieLocalizer, LookupsTakeTheFirstMatchAndGiveEmptyForAnythingMissing) {
    Loaded l(kFixture);
    const PieLocalizer& loc = l.localizer;
    // Lookups stop at the first item with the ID, so 32771 answers "New" here, while
    // ApplyMainMenu, which applies every item, ended with "New again".
    EXPECT_EQ(loc.GetCommandText(32771), "New");
    EXPECT_EQ(loc.GetCommandText(32772), ""); // the first item decides, even when empty
    EXPECT_EQ(loc.GetCommandText(1), "");
    EXPECT_EQ(loc.GetToolbarTip(57345), "Ready");
    // 32771 exists only among Commands, not ToolbarTips; each lookup searches its own group alone.
    EXPECT_EQ(loc.GetToolbarTip(32771), "");
    EXPECT_EQ(loc.GetAppTitle(), "Test App");
    EXPECT_EQ(loc.GetSpeString("site"), "Station");
    EXPECT_EQ(loc.GetSpeString("empty"), "");
    EXPECT_EQ(loc.GetSpeString("novalue"), "");
    EXPECT_EQ(loc.GetSpeString("missing"), "");
    EXPECT_EQ(loc.GetSpeString(""), "");                // must not match the first element
    EXPECT_EQ(loc.GetSpeString("tip-restart-app"), ""); // keys do not cross groups
    // The raw fixture keeps the backslash and the n as two characters, so the expected literal
    // escapes the backslash.
    EXPECT_EQ(loc.GetTipString("tip-restart-app"), "One.\\nTwo?");
}

TEST(PieLocalizer, NewFeatureTextsFallBackToTheBuiltInFile) {
    auto builtin = ParseLanguageBytes(BuiltinLanguageBytes());
    PieLocalizer reference;
    reference.Attach(builtin.get());
    // The expected text is read from the built-in file itself, so the test does not depend on that
    // file's wording.
    const std::string builtinText = reference.GetExtString("cmd-find-modules");
    ASSERT_FALSE(builtinText.empty());

    // The fixture has no ExtStrings section: an older translation still names the feature.
    Loaded older(kFixture);
    EXPECT_EQ(older.localizer.GetExtString("cmd-find-modules"), builtinText);
    EXPECT_EQ(older.localizer.GetExtString("no-such-key"), "");
    EXPECT_EQ(older.localizer.GetExtString(""), "");

    // A file with the section answers from it, and from the built-in file for what it lacks.
    std::string xml = kFixture;
    // Replacing zero characters inserts the ExtStrings section just before the closing LocalLang
    // tag.
    xml.replace(xml.find("  </LocalLang>"), 0,
                "    <ExtStrings>\n      <cmd-compare-all Value=\"Compare them all\" />\n"
                "    </ExtStrings>\n");
    Loaded newer(xml.c_str());
    EXPECT_EQ(newer.localizer.GetExtString("cmd-compare-all"), "Compare them all");
    // A key missing from the file's own ExtStrings still falls back to the built-in file.
    EXPECT_EQ(newer.localizer.GetExtString("cmd-find-modules"), builtinText);
    EXPECT_EQ(newer.localizer.GetTipString("cmd-compare-all"), ""); // keys do not cross groups
}

TEST(PieLocalizer, TheLocaleOfTheTextsForTheToolkitsOwn) {
    auto builtin = ParseLanguageBytes(BuiltinLanguageBytes());
    PieLocalizer chinese;
    chinese.Attach(builtin.get());
    EXPECT_EQ(chinese.GetLocaleName(), "zh_CN"); // the built-in file is Chinese without saying so

    auto englishDoc = LoadLanguageFile(KEL_LANGUAGE_SOURCE_DIR "/English.xml");
    ASSERT_TRUE(englishDoc);
    PieLocalizer english;
    english.Attach(englishDoc.get());
    EXPECT_EQ(english.GetLocaleName(), "en");

    Loaded silent(kFixture); // says nothing: the system's locale
    EXPECT_EQ(silent.localizer.GetLocaleName(), "");
    std::string xml = kFixture;
    // Inserts a Locale attribute just before FileName in the LocalLang start tag.
    xml.replace(xml.find("FileName=\"test.xml\""), 0, "Locale=\"de_DE\" ");
    Loaded named(xml.c_str());
    EXPECT_EQ(named.localizer.GetLocaleName(), "de_DE");
    // A localizer with no document attached also reports an empty locale.
    EXPECT_EQ(PieLocalizer().GetLocaleName(), "");
}

TEST(PieLocalizer, AnUnusableDocumentAnswersNothing) {
    const char* const documents[] = {
        // a foreign root element: parses, but holds no XmlLocalization
        "<Other><LocalLang Name='X' FileName='x.xml'><AppTitle Name='T'/></LocalLang></Other>",
        "<XmlLocalization><Other><AppTitle Name='T'/></Other></XmlLocalization>",
        "<XmlLocalization/>",
    };
    // Every document parses, so doc is non-null. Even so, the localizer reports itself detached,
    // each Apply answers 0 and each lookup gives an empty string.
    for (const char* xml : documents) {
        Loaded l(xml);
        ASSERT_NE(l.doc, nullptr) << xml;
        EXPECT_FALSE(l.localizer.IsAttached());
        FakeDialog dlg({1});
        FakeMenu menu(1, {1});
        EXPECT_EQ(l.localizer.ApplyDialog(&dlg, "LockDlg"), 0);
        EXPECT_EQ(l.localizer.ApplyMainMenu(&menu), 0);
        EXPECT_EQ(l.localizer.ApplySiteMenu(&menu), 0);
        EXPECT_EQ(l.localizer.GetAppTitle(), "");
        EXPECT_EQ(l.localizer.GetTipString("password-note"), "");
    }
    PieLocalizer detached;
    // Attaching null leaves the localizer detached, and lookups give empty strings.
    detached.Attach(nullptr);
    EXPECT_EQ(detached.GetAppTitle(), "");
    EXPECT_EQ(detached.GetCommandText(32771), "");
}

TEST(PieLocalizer, BuiltInFileGivesTheLoginAndSerialDialogsTheirTexts) {
    auto doc = ParseLanguageBytes(BuiltinLanguageBytes());
    ASSERT_NE(doc, nullptr);
    PieLocalizer loc;
    loc.Attach(doc.get());

    // Control 1006 is included on purpose: the test expects the section to give it no text.
    FakeDialog login({1, 2, 1003, 1004, 1005, 1006, 1007, 1008, 1044});
    ASSERT_EQ(loc.ApplyDialog(&login, "LockDlg"), 1);
    EXPECT_EQ(login.title, "KEL 助手 - 登录");
    EXPECT_EQ(login.lists[1004], (std::vector<std::string>{"管理员", "操作员", "监控员"}));
    EXPECT_EQ(login.texts[1], "登陆");
    EXPECT_EQ(login.texts[1007], "在登录后你可以打开 设置->用户管理 来修改密码。");
    // count is used because operator[] would insert an empty entry for 1006 and change the map
    // being checked.
    EXPECT_EQ(login.texts.count(1006), 0u);

    FakeDialog serial({1022, 1024, 1026});
    ASSERT_EQ(loc.ApplyDialog(&serial, "SerialDlg"), 1);
    EXPECT_EQ(serial.lists[1022], (std::vector<std::string>{"2400", "4800", "9600", "19200",
                                                            "38400", "57600", "115200"}));
    EXPECT_EQ(serial.lists[1024], (std::vector<std::string>{"不校验", "奇校验", "偶校验"}));
    EXPECT_EQ(serial.lists[1026], (std::vector<std::string>{"1", "2"}));

    FakeDialog user({1010});
    ASSERT_EQ(loc.ApplyDialog(&user, "UserDlg"), 1);
    // The user dialog's list must equal the login list, so the two sections carry the same three
    // entries.
    EXPECT_EQ(user.lists[1010], login.lists[1004]);

    FakeMenu menu(5, {32771, 57664, 32803});
    ASSERT_EQ(loc.ApplyMainMenu(&menu), 1);
    EXPECT_EQ(menu.entries, (std::vector<std::string>{"文件", "站点", "视图", "设置", "帮助"}));
    EXPECT_EQ(menu.commands[57664], "关于...");

    EXPECT_EQ(loc.GetAppTitle(), "Halvex KEL 助手");
    EXPECT_EQ(loc.GetToolbarTip(57345), "就绪");
    EXPECT_EQ(loc.GetTipString("tip-restart-app"),
              "您所做的改动需要重启程序才能生效。\\n是否现在关闭程序？");
    EXPECT_EQ(loc.GetTipString("dev-have-errror"), "(%s)的运行错误:");
    // Keys are case-sensitive: the mixed-case key finds its text and the lower-case spelling on
    // the next line finds nothing.
    EXPECT_EQ(loc.GetTipString("tip-lockBFM-ok"), "锁定BFM成功。");
    EXPECT_EQ(loc.GetTipString("tip-lockbfm-ok"), "");
    EXPECT_EQ(loc.GetSpeString("site"), "站点");
    // With a null dialog and an existing section, the answer is still 1.
    EXPECT_EQ(loc.ApplyDialog(nullptr, "ProgDlg"), 1);
}
