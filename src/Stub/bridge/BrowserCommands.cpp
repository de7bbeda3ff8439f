/*
 * Carries out the web.browser.* requests against the main window's browser and answers each one
 * with a script call to the request's callbackId. Routes builds the table from three generic
 * makers (commands answered true, flags and text readers) plus specific handlers. Every handler
 * runs inside Handle, and those needing a parameter pass through HandleWith first: parameter
 * check, then callback check, then work, then answer. The browser is touched only when
 * BrowserCreated reports true. The zoom factor crosses as text in the user's decimal format.
 */
#include "bridge/BrowserCommands.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Diagnostics.h"
#include "TextUtils.h"
#include "bridge/BridgeRequest.h"
#include "bridge/BridgeScripts.h"

namespace Lanternfold {

using json = nlohmann::json;

std::string ZoomText(double Factor, std::string_view DecimalSeparator) {
  char Buffer[64];
  // The general format with precision 15 drops trailing zeros: 1.25 gives "1.25" and 1.0 gives
  // "1".
  const auto Result = std::to_chars(Buffer, Buffer + sizeof Buffer, Factor, std::chars_format::general, 15);
  // When to_chars fails, the range is Buffer..Buffer, which gives empty text.
  std::string Text(Buffer, Result.ec == std::errc() ? Result.ptr : Buffer);
  // The general format holds at most one dot, so one replacement is enough; with ",", 1.25 becomes
  // "1,25".
  if (const auto Dot = Text.find('.'); Dot != std::string::npos) Text.replace(Dot, 1, DecimalSeparator);
  return Text;
}

std::optional<double> ZoomFromText(std::string_view Text, std::string_view DecimalSeparator) {
  std::string Number = Trim(Text);
  // from_chars does not accept a leading plus, so it is removed here, after the blanks were
  // trimmed.
  if (!Number.empty() && Number.front() == '+') Number.erase(0, 1);
  // Only the user's separator is a decimal point: under a comma format "1.5" is no number.
  if (DecimalSeparator != "." && Number.find('.') != std::string::npos) return std::nullopt;
  // With ",", "1,5" becomes "1.5". Only the first separator is replaced, so "1,5,0" keeps a comma
  // and fails the full-length check below.
  if (!DecimalSeparator.empty() && DecimalSeparator != ".")
    if (const auto At = Number.find(DecimalSeparator); At != std::string::npos)
      Number.replace(At, DecimalSeparator.size(), ".");
  double Value = 0;
  const char* End = Number.data() + Number.size();
  const auto Result = std::from_chars(Number.data(), End, Value, std::chars_format::general);
  // The whole text must be consumed, so "1.5x" is refused.
  if (Number.empty() || Result.ec != std::errc() || Result.ptr != End) return std::nullopt;
  // from_chars accepts "inf" and "nan"; this check refuses them along with zero and negative
  // values.
  if (!std::isfinite(Value) || Value <= 0) return std::nullopt;
  return Value;
}

TBrowserCommands::TBrowserCommands(IBrowserEngine& Browser, const IProcessEnvironment& Environment,
                                   std::function<std::string()> StartAddress)
    : FBrowser(Browser), FEnvironment(Environment), FStartAddress(std::move(StartAddress)) {}

void TBrowserCommands::OnBrowser(const std::function<void(IBrowserEngine&)>& Action) {
  // With no browser yet, Action is skipped, but callers still answer as though it was done.
  if (FBrowser.BrowserCreated()) Action(FBrowser);
}

// The frame of every handler: a request without a callbackId that can be answered is not carried out; Work
// returns the answer's argument, and an error it raises is answered with Failure.
std::string TBrowserCommands::Handle(const json& Request, std::string_view Failure, const TWork& Work) {
  const std::string CallbackId = RequestText(Request, "callbackId");
  // Without a usable identifier the answer could not be addressed, so Work never runs and the
  // request changes nothing.
  if (!IsScriptIdentifier(CallbackId)) return {};
  try {
    return AnswerScript(CallbackId, {Work()});
  } catch (const std::exception& Error) {
    Trace("web.browser: ", Error.what());
    return AnswerScript(CallbackId, {Failure});
  }
}

// The same for a handler with a parameter, which is read before anything else: a request without it (absent
// or null) gets no answer and changes nothing.
std::string TBrowserCommands::HandleWith(const json& Request, std::string_view Field, std::string_view Failure,
                                         const std::function<std::string(const json& Value)>& Work) {
  if (!Request.is_object()) return {};
  const auto Value = Request.find(Field);
  // This check runs before the callbackId is read, so a request missing the parameter gets no
  // answer even when its id is valid.
  if (Value == Request.end() || Value->is_null()) return {};
  return Handle(Request, Failure, [&] { return Work(*Value); });
}

TBridgeRoutes TBrowserCommands::Routes() {
  const auto True = [] { return std::string(ScriptBool(true)); };
  // A command whose outcome the browser does not report: done on a browser that exists, answered true.
  const auto Command = [this, True](void (IBrowserEngine::*Action)()) {
    return [this, True, Action](const TBridgeCall& C) {
      return Handle(C.Request, ScriptBool(false), [&] {
        OnBrowser([Action](IBrowserEngine& B) { (B.*Action)(); });
        return True();
      });
    };
  };
  const auto Flag = [this](bool (IBrowserEngine::*Test)() const) {
    return [this, Test](const TBridgeCall& C) {
      return Handle(C.Request, ScriptBool(false),
                    [&] { return std::string(ScriptBool(FBrowser.BrowserCreated() && (FBrowser.*Test)())); });
    };
  };
  const auto Text = [this](std::string (IBrowserEngine::*Read)() const, std::string Failure) {
    return [this, Read, Failure](const TBridgeCall& C) {
      return Handle(C.Request, Failure,
                    [&] { return ScriptString(FBrowser.BrowserCreated() ? (FBrowser.*Read)() : std::string()); });
    };
  };
  return {
      {"web.browser.navigate",
       [this, True](const TBridgeCall& C) {
         // The json value is ignored, and "url" is read again through RequestText, so a number or
         // truth value navigates to its JSON text.
         return HandleWith(C.Request, "url", ScriptBool(false), [&](const json&) {
           const std::string Url = RequestText(C.Request, "url");
           OnBrowser([&Url](IBrowserEngine& B) { B.Navigate(Url); });
           return True();
         });
       }},
      {"web.browser.back", Command(&IBrowserEngine::GoBack)},
      {"web.browser.forward", Command(&IBrowserEngine::GoForward)},
      {"web.browser.home",
       [this](const TBridgeCall& C) {
         return Handle(C.Request, ScriptBool(false), [&] {
           // FStartAddress is asked on every call, so an address settled after construction is
           // used.
           const std::string Address = FStartAddress();
           // Accepted only by a browser that exists, towards an address that was settled.
           const bool Accepted = FBrowser.BrowserCreated() && !Address.empty();
           if (Accepted) FBrowser.Navigate(Address);
           return std::string(ScriptBool(Accepted));
         });
       }},
      {"web.browser.reload", Command(&IBrowserEngine::Reload)},
      {"web.browser.reloadNoCache", Command(&IBrowserEngine::ReloadIgnoringCache)},
      {"web.browser.stop", Command(&IBrowserEngine::Stop)},
      {"web.browser.getCurrentUrl", Text(&IBrowserEngine::Source, ScriptString(""))},
      {"web.browser.getPageTitle", Text(&IBrowserEngine::DocumentTitle, ScriptString(""))},
      {"web.browser.canGoBack", Flag(&IBrowserEngine::CanGoBack)},
      {"web.browser.canGoForward", Flag(&IBrowserEngine::CanGoForward)},
      {"web.browser.getUserAgent",
       [this](const TBridgeCall& C) {
         return Handle(C.Request, ScriptNull, [&] {
           // Answers null both without a browser and, through Failure, on an error.
           if (!FBrowser.BrowserCreated()) return std::string(ScriptNull);
           return ScriptString(FBrowser.UserAgent());
         });
       }},
      {"web.browser.setUserAgent",
       [this, True](const TBridgeCall& C) {
         return HandleWith(C.Request, "userAgent", ScriptBool(false), [&](const json&) {
           const std::string Agent = RequestText(C.Request, "userAgent");
           OnBrowser([&Agent](IBrowserEngine& B) { B.SetUserAgent(Agent); });
           return True();
         });
       }},
      {"web.browser.getZoom",
       [this](const TBridgeCall& C) {
         return Handle(C.Request, ScriptNull, [&] {
           // Without a browser the factor is 0, which is answered as "0".
           const double Factor = FBrowser.BrowserCreated() ? FBrowser.ZoomFactor() : 0.0;
           return ScriptString(ZoomText(Factor, FEnvironment.DecimalSeparator()));
         });
       }},
      {"web.browser.setZoom",
       [this](const TBridgeCall& C) {
         return HandleWith(C.Request, "zoomFactor", ScriptBool(false), [&](const json& Value) {
           // A JSON number is a number whatever the user's format; text is read in the user's format, the
           // one getZoom answers in.
           std::optional<double> Factor;
           // A JSON number skips the separator rules: 1.5 is accepted even under a comma format,
           // where the text "1.5" is refused.
           if (Value.is_number()) {
             const double Number = Value.get<double>();
             if (std::isfinite(Number) && Number > 0) Factor = Number;
           } else {
             Factor = ZoomFromText(RequestText(C.Request, "zoomFactor"), FEnvironment.DecimalSeparator());
           }
           // An unreadable or non-positive factor answers false and leaves the browser alone. A
           // valid one answers true even when no browser exists yet.
           if (!Factor) return std::string(ScriptBool(false));
           OnBrowser([&Factor](IBrowserEngine& B) { B.SetZoomFactor(*Factor); });
           return std::string(ScriptBool(true));
         });
       }},
  };
}

} // namespace Lanternfold
