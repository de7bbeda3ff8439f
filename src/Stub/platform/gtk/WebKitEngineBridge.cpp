// The engine adapter's page-to-host channel: which document may talk to the host, the messages it posts, and
// the scripts the host runs in pages.
//
// The web-process module defines the page's entry points only in top-level documents of the application's own
// origins and reports every new top-level document over the page's socket. The host decides again, from that
// document's committed address, whether it is the application's own; messages of any other document are
// dropped. Answers are addressed to a document and run only there.
#include <gio/gunixfdlist.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <nlohmann/json.hpp>

#include "Diagnostics.h"
#include "WebKitEngine.h"
#include "WebKitEngineSupport.h"

namespace Lanternfold {

using namespace EngineSupport;

namespace {

// Documents are numbered for the whole process, so a number never names two documents.
uint64_t GLastDocument = 0;

std::string ScriptList(const std::string& Script) {
  return nlohmann::json::array({Script}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace

void TWebKitEngine::OpenChannel(WebKitUserMessage* Request) {
  int Pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, Pair) != 0) {
    Trace("WebKitEngine: no page channel: ", std::strerror(errno));
    webkit_user_message_send_reply(Request, webkit_user_message_new("lanternfold.channel", nullptr));
    return;
  }
  GUnixFDList* List = g_unix_fd_list_new_from_array(&Pair[1], 1); // owns the page's end from here on
  webkit_user_message_send_reply(Request, webkit_user_message_new_with_fd_list("lanternfold.channel", nullptr, List));
  g_object_unref(List);
  // Channels of pages whose process has ended are let go; a page kept for going back keeps its channel.
  FChannels.erase(std::remove_if(FChannels.begin(), FChannels.end(), [&](const auto& C) { return !C->Open(); }),
                  FChannels.end());
  auto Channel = std::make_unique<TWebKitBridgeChannel>(Pair[0], nullptr);
  TWebKitBridgeChannel* Raw = Channel.get();
  Channel->SetHandler([this, Raw](BridgeWire::TFrame& Frame) { ChannelFrame(*Raw, Frame); });
  FChannels.push_back(std::move(Channel));
}

void TWebKitEngine::ChannelFrame(TWebKitBridgeChannel& Channel, BridgeWire::TFrame& Frame) {
  switch (Frame.Kind) {
  case BridgeWire::TKind::Document:
    // A new (or restored) top-level document of that page is shown.
    FShownChannel = &Channel;
    FDocument = ++GLastDocument;
    FDocumentNumber = Frame.Document;
    FDocumentTrusted = IsAppAddress(Frame.Payload);
    if (!FDocumentTrusted && !Frame.Payload.empty() && Frame.Payload != "about:blank")
      Trace("WebKitEngine: not one of the application's own documents, no bridge: ", ToHostAddress(Frame.Payload));
    // After a failure WebKit shows its error page, a document at the failed address. This channel and WebKit's
    // load events do not wait for each other: the error page's report (and its DOM-ready after it) can come here
    // before the load events that mark it as the error page. A document at the failed address while the error
    // page is awaited is that page; the next navigation's start clears the mark.
    if (FErrorPage != TErrorPage::None &&
        (Frame.Payload == FNavigationUri || ToHostAddress(Frame.Payload) == FNavigationHostUri))
      FShowingErrorPage = true;
    return;
  case BridgeWire::TKind::Messages:
    if (&Channel != FShownChannel || Frame.Document != FDocumentNumber || !FDocumentTrusted) {
      Trace("WebKitEngine: page message dropped: its document is not the application's own document shown");
      return;
    }
    DispatchMessages(Frame.Payload);
    return;
  case BridgeWire::TKind::DomReady:
    if (&Channel == FShownChannel && Frame.Document == FDocumentNumber && FEvents &&
        FErrorPage != TErrorPage::Loading && !FShowingErrorPage)
      FEvents->WVBrowser1DOMContentLoaded();
    return;
  case BridgeWire::TKind::Answers:
    return; // never sent by a page
  }
}

// One batch of page messages: the JSON text of an array whose strings are the messages (anything else reads as
// empty text). The scripts the handlers run while it is dispatched go back together, as one frame.
void TWebKitEngine::DispatchMessages(const std::string& BatchText) {
  const auto Started = std::chrono::steady_clock::now();
  std::vector<std::string> Messages;
  {
    nlohmann::json Batch = nlohmann::json::parse(BatchText, nullptr, false);
    if (Batch.is_array())
      for (auto& Item : Batch) Messages.push_back(Item.is_string() ? std::move(Item.get_ref<std::string&>()) : "");
  }
  const uint64_t Document = FDocument, Number = FDocumentNumber;
  TWebKitBridgeChannel* Channel = FShownChannel;
  std::vector<std::string> Answers;
  const std::weak_ptr<int> Alive = FAlive;
  FReplyScripts = &Answers;
  FSender = Document;
  for (const auto& Text : Messages) {
    if (Alive.expired() || !FEvents || FDocument != Document) break;
    FEvents->WVBrowser1WebMessageReceived(Text);
  }
  if (Alive.expired()) return;
  FReplyScripts = nullptr;
  FSender = 0;
  FBridgeMessages += Messages.size();
  // The answers go to the document that asked, even when a navigation has started meanwhile: the page's
  // module runs them only while that document is still shown.
  const bool ChannelKept =
      std::any_of(FChannels.begin(), FChannels.end(), [&](const auto& C) { return C.get() == Channel; });
  if (!Answers.empty() && ChannelKept)
    Channel->Send(BridgeWire::TKind::Answers, Number,
                  nlohmann::json(std::move(Answers)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  FBridgeTime += std::chrono::steady_clock::now() - Started;
}

void TWebKitEngine::ExecuteScript(const std::string& Script) {
  if (!FView) return;
  if (FReplyScripts) {
    // Run while a document's messages are handled: the answer goes back to that document.
    FReplyScripts->push_back(Script);
    return;
  }
  if (FAwaitingDocument) {
    // The new document does not exist yet: the script waits for it and runs before the page's own scripts, but
    // only if that document is one of the application's own top-level documents.
    std::vector<std::string> Patterns;
    for (const std::string& Prefix : FTrustedPrefixes) Patterns.push_back(UserScriptPattern(Prefix));
    std::vector<const char*> Allow;
    for (const std::string& Pattern : Patterns) Allow.push_back(Pattern.c_str());
    Allow.push_back(nullptr);
    WebKitUserScript* Held = webkit_user_script_new(Script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, Allow.data(), nullptr);
    webkit_user_content_manager_add_script(FContent, Held);
    FNavigationScripts.push_back(Held);
    return;
  }
  if (!ShowsAppDocument()) {
    Trace("WebKitEngine: script not run: the document shown is not one of the application's own");
    return;
  }
  if (FShownChannel) {
    // Document 0: the module runs it in the document shown when it arrives, if that is one of the application's.
    FShownChannel->Send(BridgeWire::TKind::Answers, 0, ScriptList(Script));
    return;
  }
  // Without the module (it could not be written), the engine runs it in the document shown.
  webkit_web_view_evaluate_javascript(FView, Script.c_str(), static_cast<gssize>(Script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void TWebKitEngine::AnswerDocument(uint64_t Document, const std::string& Script) {
  if (!FView || Document == 0 || Document != FDocument || !FDocumentTrusted || !ShowsAppDocument()) {
    Trace("WebKitEngine: answer dropped: the document that asked is no longer shown");
    return;
  }
  if (FReplyScripts && FSender == Document) {
    FReplyScripts->push_back(Script);
    return;
  }
  if (FShownChannel) FShownChannel->Send(BridgeWire::TKind::Answers, FDocumentNumber, ScriptList(Script));
}

void TWebKitEngine::CloseChannels() {
  FShownChannel = nullptr;
  FChannels.clear();
  FDocument = FDocumentNumber = 0;
  FDocumentTrusted = false;
}

} // namespace Lanternfold
