// The system calls: the system information report read from a fixture tree (members, unavailable and error
// forms, the machine identifier and its cache) and desktop notifications against the headless double (answers,
// text cuts, the click that reaches the page and raises the window).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "bridge/BridgeScripts.h"
#include "bridge/SystemCalls.h"
#include "frmMain_unit.h"
#include "platform/headless/Headless.h"
#include "system/SystemInfo.h"
#include "../unit_support/MainWindowHarness.h"
#include "../unit_support/TestSupport.h"

namespace fs = std::filesystem;
using namespace Lanternfold;

namespace {

// A small machine: the files the report reads, below a temporary root.
class TSystemTree {
public:
  TSystemTree() {
    Write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nID=debian\n");
    Write("proc/cpuinfo", "processor\t: 0\nvendor_id\t: GenuineIntel\ncpu family\t: 6\nmodel\t\t: 85\n"
                          "model name\t: Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz\nstepping\t: 7\n\n"
                          "processor\t: 1\nvendor_id\t: OtherVendor\nmodel name\t: Second\n");
    Write("proc/meminfo", "MemTotal:       16318708 kB\nMemFree:         1000000 kB\nMemAvailable:   12000000 kB\n");
    Write("sys/class/dmi/id/board_vendor", "Quillmoor Boards Inc.\n");
    Write("sys/class/dmi/id/bios_version", "1.2.3\n");
    Write("sys/class/dmi/id/board_serial", "BSN-0001\n");
    Write("sys/class/dmi/id/product_serial", "PSN-0002\n");
    Write("etc/machine-id", "4c4c4544003b1234\n");
    // Block devices in name order: loop devices are not disks, so the first disk is nvme0n1.
    Write("sys/block/loop0/serial", "LOOP\n");
    Write("sys/block/nvme0n1/device/serial", "  NVME-0003  \n");
    Write("sys/block/sda/device/serial", "SDA\n");
  }
  void Write(const std::string& Path, const std::string& Text) {
    fs::create_directories((FRoot.Path() / Path).parent_path());
    std::ofstream(FRoot.Path() / Path, std::ios::binary) << Text;
  }
  void Remove(const std::string& Path) { fs::remove_all(FRoot.Path() / Path); }
  TSystemSources Sources() const {
    TSystemSources S;
    S.Root = FRoot.Path().string();
    S.HostName = "host-a";
    S.KernelRelease = "6.1.0-13-amd64";
    S.Machine = "x86_64";
    S.Environment = {{"USER", "ada"}, {"windir", "C:\\Windows"}};
    return S;
  }
  Testing::TTempFolder FRoot{"lf-sysinfo"};
};

std::map<std::string, std::string> AsMap(const TSystemInfo::TReport& Report) {
  return {Report.begin(), Report.end()};
}

} // namespace

TEST(SystemInfoTest, GenerateUniqueIDIsTheMD5OfTheJoinedValues) {
  EXPECT_EQ(GenerateUniqueID({}), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(GenerateUniqueID({"a", "", "bc"}), "900150983cd24fb0d6963f7d28e17f72"); // MD5("abc")
  EXPECT_EQ(GenerateUniqueID({"Gr\xC3\xBC\xC3\x9F" "e"}), "49c5f675b49037b6044b803ac9d1a6d7");
}

TEST(SystemInfoTest, ReportHasTheFourteenMembersInOrderFromTheSystemFiles) {
  TSystemTree Tree;
  TMachineIdentifierCache Cache;
  TSystemInfo Info(Tree.Sources(), Cache);
  const TSystemInfo::TReport Report = Info.Report();
  const std::vector<std::pair<std::string, std::string>> Expected{
      // MD5 of (MD5 of the five inputs + the salt): the page never sees the machine identifier itself.
      {"uniqueSystemId", "6f53e493518d82ec39958664b82de54a"},
      {"computerName", "host-a"},
      {"userName", "ada"},
      {"osName", "Debian GNU/Linux 12 (bookworm)"},
      {"osVersion", "6.1.0-13-amd64"},
      {"processorName", "Intel(R) Xeon(R) Gold 6148 CPU @ 2.40GHz"},
      {"processorArchitecture", "9"},
      {"baseBoardManufacturer", "Quillmoor Boards Inc."},
      {"biosVersion", "1.2.3"},
      {"totalPhysicalMemory", "16710356992"}, // bytes
      {"availablePhysicalMemory", "12000000"}, // kilobytes, as the report's consumers expect
      {"systemType", "x64-based PC"},
      {"systemDirectory", "Not Available"},
      {"windowsDirectory", "C:\\Windows"},
  };
  EXPECT_EQ(Report, Expected);
  EXPECT_EQ(Info.IdentifierInputs(),
            (std::vector<std::string>{"BSN-0001", "PSN-0002",
                                      "vendor_id=GenuineIntel cpu family=6 model=85 stepping=7", "NVME-0003",
                                      "4c4c4544003b1234"}));
  EXPECT_EQ(Info.GetSystemUniqueDeviceID(), "ce53807425d51ed0bb253ca32f38f1eb");

  // The JSON text keeps the order and holds only strings.
  const auto Json = nlohmann::ordered_json::parse(Info.GetSystemInfoJSON());
  ASSERT_EQ(Json.size(), 14u);
  size_t Index = 0;
  for (auto& [Key, Value] : Json.items()) {
    EXPECT_EQ(Key, Expected[Index++].first);
    EXPECT_TRUE(Value.is_string()) << Key;
  }
}

TEST(SystemInfoTest, MissingEmptyAndUnreadableSourcesReadAsUnavailableOrError) {
  TSystemTree Tree;
  Tree.Remove("etc/os-release");
  Tree.Write("usr/lib/os-release", "NAME=Fallback\n"); // no PRETTY_NAME: the key is unavailable
  Tree.Remove("sys/class/dmi/id/board_vendor");
  Tree.Write("sys/class/dmi/id/bios_version", "   \n");
  Tree.Remove("sys/class/dmi/id/board_serial");
  fs::create_directories(Tree.FRoot.Path() / "sys/class/dmi/id/board_serial"); // read fails: a folder
  Tree.Remove("sys/class/dmi/id/product_serial");
  Tree.Remove("sys/block");
  Tree.Write("proc/cpuinfo", "processor\t: 0\n");
  Tree.Write("proc/meminfo", "MemTotal: lots\nMemFree:  2048 kB\n");
  TSystemSources Sources = Tree.Sources();
  Sources.HostName.clear();
  Sources.Machine = "riscv64";
  Sources.Environment = {{"USER", ""}, {"SystemRoot", "C:\\Windows"}};
  TMachineIdentifierCache Cache;
  TSystemInfo Info(Sources, Cache);
  const auto Report = AsMap(Info.Report());
  const std::map<std::string, std::string> Expected{
      {"computerName", "Not Available"},
      {"userName", "Not Available"},
      {"osName", "Not Available"},
      {"processorName", "Not Available"},
      {"processorArchitecture", "Not Available"},
      {"baseBoardManufacturer", "Not Available"},
      {"biosVersion", "Not Available"},
      {"totalPhysicalMemory", "Error: unreadable amount \"lots\""},
      {"availablePhysicalMemory", "2048"}, // MemFree where the kernel gives no MemAvailable
      {"systemType", "riscv64-based PC"},
      {"systemDirectory", "C:\\Windows\\system32"},
      {"windowsDirectory", "Not Available"},
  };
  for (const auto& [Key, Value] : Expected) EXPECT_EQ(Report.at(Key), Value) << Key;
  // The unreadable and missing inputs still make a stable identifier: their texts are part of it.
  EXPECT_EQ(Info.IdentifierInputs(), (std::vector<std::string>{"Error: Is a directory", "Not Available",
                                                                "Not Available", "Not Available",
                                                                "4c4c4544003b1234"}));
  EXPECT_EQ(Report.at("uniqueSystemId"), "b9498246a5970820bc64d76d4f8bd990");
}

TEST(SystemInfoTest, MachineIdentifierIsComputedOncePerRunAndStableAcrossRuns) {
  TSystemTree Tree;
  TMachineIdentifierCache FirstRun;
  const std::string First = TSystemInfo(Tree.Sources(), FirstRun).Report().front().second;
  // A later request of the same run reads no input again: a changed input does not change the answer.
  Tree.Write("etc/machine-id", "changed\n");
  EXPECT_EQ(TSystemInfo(Tree.Sources(), FirstRun).Report().front().second, First);
  // A new run reads the inputs afresh: the same inputs give the same identifier, other inputs another.
  TMachineIdentifierCache SecondRun;
  const std::string Changed = TSystemInfo(Tree.Sources(), SecondRun).Report().front().second;
  EXPECT_NE(Changed, First);
  Tree.Write("etc/machine-id", "4c4c4544003b1234\n");
  TMachineIdentifierCache ThirdRun;
  EXPECT_EQ(TSystemInfo(Tree.Sources(), ThirdRun).Report().front().second, First);
}

TEST(SystemInfoTest, LocalSystemGivesAFullReport) {
  TMachineIdentifierCache Cache;
  const auto Report = AsMap(TSystemInfo(TSystemSources::Local(), Cache).Report());
  ASSERT_EQ(Report.size(), 14u);
  EXPECT_EQ(Report.at("uniqueSystemId").size(), 32u);
  EXPECT_NE(Report.at("osVersion"), "Not Available");
  // Without USER (a program started outside a login session) the user is still named.
  EXPECT_NE(Report.at("userName"), "Not Available");
  EXPECT_NE(Report.at("totalPhysicalMemory").find_first_not_of("0123456789"), 0u);
}

namespace {

class TSystemCallsTest : public ::testing::Test {
protected:
  TSystemCalls& Calls(std::string Title = "Demo") {
    FTitle = std::move(Title);
    FCalls = std::make_unique<TSystemCalls>(
        FNotifications,
        TSystemCallsHost{[this] { return FTitle; }, [this](const std::string& S) { FPageScripts.push_back(S); },
                         [this] { ++FRaised; }},
        [this] { return FTree.Sources(); }, FCache);
    return *FCalls;
  }
  std::string Notify(const std::string& Request) { return FCalls->Notification(nlohmann::json::parse(Request)); }

  TSystemTree FTree;
  TMachineIdentifierCache FCache;
  THeadlessNotifications FNotifications;
  std::string FTitle;
  std::vector<std::string> FPageScripts;
  int FRaised = 0;
  std::unique_ptr<TSystemCalls> FCalls;
};

} // namespace

TEST_F(TSystemCallsTest, GetSysInfoAnswersTheReportAsAnObjectOrNothingWithoutACallback) {
  Calls();
  const std::string Answer = FCalls->GetSysInfo(nlohmann::json::parse(R"({"callbackId":"cb7"})"));
  ASSERT_TRUE(Answer.starts_with("window.cb7({") && Answer.ends_with("});")) << Answer;
  const auto Object = nlohmann::ordered_json::parse(Answer.substr(11, Answer.size() - 13));
  EXPECT_EQ(Object.at("uniqueSystemId"), "6f53e493518d82ec39958664b82de54a");
  EXPECT_EQ(Object.size(), 14u);
  for (const char* Request : {R"({})", R"({"callbackId":""})", R"({"callbackId":null})", R"({"callbackId":"a.b"})"})
    EXPECT_EQ(FCalls->GetSysInfo(nlohmann::json::parse(Request)), "") << Request;
}

TEST_F(TSystemCallsTest, NotificationAnswers) {
  Calls();
  struct TCase {
    const char* Request;
    const char* Answer;
    size_t Shown; // notifications shown so far
  };
  const TCase Cases[] = {
      {R"({"callbackId":"cb","name":"n1","title":"Hello","body":""})", "window.cb(true, true);", 1},
      {R"({"callbackId":"cb","name":"n1","title":""})", "window.cb(false);", 1},
      {R"({"callbackId":"cb","name":"","title":"Hello"})", "window.cb(false);", 1},
      {R"({"callbackId":"cb","title":"Hello"})", "window.cb(false);", 1},
      {R"({"name":"n2","title":"No callback"})", "window.webSystemNotificationCallback(true, true);", 2},
      {R"({"name":"n2"})", "window.webSystemNotificationCallback(false);", 2},
      {R"({"callbackId":"","name":"n2"})", "window.webSystemNotificationCallback(false);", 2},
      {R"({"callbackId":"cb","name":5,"title":true})", "window.cb(true, true);", 3},
      // A call identifier that is not a plain name is never run as code.
      {R"({"callbackId":"x);alert(1","name":"n3","title":"t"})", "", 4},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Request);
    EXPECT_EQ(Notify(Case.Request), Case.Answer);
    EXPECT_EQ(FNotifications.FShown.size(), Case.Shown);
  }
  EXPECT_EQ(FNotifications.FShown[0].Title, "Hello");
  EXPECT_EQ(FNotifications.FShown[0].Body, "");
  EXPECT_EQ(FNotifications.FShown[0].Source, "Demo Notification");
  EXPECT_EQ(FNotifications.FShown[0].DisplayMs, 5000u);
  EXPECT_EQ(FNotifications.FShown[0].LifetimeMs, 6000u);

  // Without a notification service the call fails gracefully.
  FNotifications.FServiceRuns = false;
  EXPECT_EQ(Notify(R"({"callbackId":"cb","name":"n4","title":"t"})"), "window.cb(false, false);");
}

TEST_F(TSystemCallsTest, NotificationTextsAreCutToTheirFields) {
  const std::string Smile = "\xF0\x9F\x98\x80"; // two UTF-16 code units
  Calls(std::string(120, 'A'));
  nlohmann::json Request{{"callbackId", "cb"}, {"name", "n"}};
  struct TCase {
    std::string Title, Body;
    std::string ShownTitle, ShownBody;
  };
  const TCase Cases[] = {
      {std::string(100, 't'), std::string(300, 'b'), std::string(63, 't'), std::string(255, 'b')},
      {std::string(63, 't'), std::string(255, 'b'), std::string(63, 't'), std::string(255, 'b')},
      // Letters beyond ASCII count as one each; a character is never split at the cut.
      {std::string(62, 't') + Smile, "", std::string(62, 't'), ""},
      {std::string(61, 't') + Smile + "x", "", std::string(61, 't') + Smile, ""},
  };
  for (const TCase& Case : Cases) {
    Request["title"] = Case.Title;
    Request["body"] = Case.Body;
    ASSERT_EQ(FCalls->Notification(Request), "window.cb(true, true);");
    EXPECT_EQ(FNotifications.FShown.back().Title, Case.ShownTitle);
    EXPECT_EQ(FNotifications.FShown.back().Body, Case.ShownBody);
  }
  Request["title"] = "\xC3\xA9" + std::string(70, 'x'); // é and 70 more
  FCalls->Notification(Request);
  EXPECT_EQ(FNotifications.FShown.back().Title, "\xC3\xA9" + std::string(62, 'x'));
  // The source is the application title and " Notification", cut to 127.
  EXPECT_EQ(FNotifications.FShown.back().Source, std::string(120, 'A') + " Notifi");
}

TEST_F(TSystemCallsTest, AClickReportsTheLatestNameAndRaisesTheWindow) {
  Calls();
  FNotifications.Click(); // nothing shown yet: no name to report, but the window is raised
  EXPECT_TRUE(FPageScripts.empty());
  EXPECT_EQ(FRaised, 1);
  Notify(R"({"callbackId":"cb","name":"first","title":"One"})");
  Notify(R"({"callbackId":"cb","name":"sec\"ond","title":"Two"})");
  FNotifications.Click();
  EXPECT_EQ(FPageScripts, std::vector<std::string>{NotificationClickScript("sec\"ond")});
  EXPECT_EQ(FPageScripts[0], "if (web && web.events && web.events.onNotificationClick) "
                             "web.events.onNotificationClick(\"sec\\\"ond\");");
  EXPECT_EQ(FRaised, 2);
  // Once the calls are gone, a click reaches nobody.
  FCalls.reset();
  EXPECT_EQ(FNotifications.FEvents, nullptr);
}

// The main window routes both calls; a click restores and raises the minimized window and runs the event.
TEST(SystemCallsWindowTest, MainWindowRoutesTheCallsAndIsRaisedByAClick) {
  Testing::TMainWindowHarness Main({"lf-syscalls", "{D}", "{APP-syscalls-test}", Testing::TProgramFile::None});
  THeadlessPlatform& Host = Main.FHost;
  const TProjectItem& Settings = Main.FSettings;
  TfrmMain& Form = Main.Start();
  ASSERT_TRUE(Main.FCreated);
  THeadlessEngine& Engine = Host.Application.MainWindow()->Engine();

  Engine.FScripts.clear();
  Form.WVBrowser1WebMessageReceived(R"({"type":"web.system.getSysInfo","callbackId":"s1"})");
  ASSERT_EQ(Engine.FScripts.size(), 1u);
  const std::string First = Engine.FScripts[0];
  EXPECT_TRUE(First.starts_with("window.s1({\"uniqueSystemId\":\"")) << First;
  Engine.FScripts.clear();
  Form.WVBrowser1WebMessageReceived(R"({"type":"web.system.getSysInfo","callbackId":"s1"})");
  ASSERT_EQ(Engine.FScripts.size(), 1u);
  EXPECT_EQ(Engine.FScripts[0].substr(0, 60), First.substr(0, 60)); // the same identifier

  Engine.FScripts.clear();
  Form.WVBrowser1WebMessageReceived(
      R"({"type":"web.system.notification","callbackId":"n1","name":"build-done","title":"Build","body":""})");
  EXPECT_EQ(Engine.FScripts, std::vector<std::string>{"window.n1(true, true);"});
  ASSERT_EQ(Host.Notifications.FShown.size(), 1u);
  EXPECT_EQ(Host.Notifications.FShown[0].Source, Settings.FAppTitle + " Notification");

  Host.Application.MainWindow()->Minimize();
  Engine.FScripts.clear();
  Host.Notifications.Click();
  EXPECT_EQ(Engine.FScripts, std::vector<std::string>{NotificationClickScript("build-done")});
  EXPECT_FALSE(Host.Application.MainWindow()->Minimized());
  EXPECT_TRUE(Host.Application.MainWindow()->Visible());
  const auto Record = Host.Application.Calls();
  EXPECT_NE(std::find(Record.rbegin(), Record.rend(), "Window.BringToFront"), Record.rend());
}
