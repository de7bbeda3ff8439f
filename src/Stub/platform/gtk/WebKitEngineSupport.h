#pragma once
// The engine adapter's pure rules, kept free of toolkit headers so they can be tested without a display:
// address translation between the host's "file:///" form and the private schemes WebKitGTK loads, request
// filters, byte ranges, paths inside a mapped folder and the engine switches of the browser arguments.
//
// Addresses:
//   file:///<path>            <->  lanternfold://app/<path>             (packaged files, answered by the host)
//   https://<host>/<path>     <->  lanternfold-folder://<host>/<path>   (a host name mapped to a folder)
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Lanternfold::EngineSupport {

inline constexpr std::string_view PackagedScheme = "lanternfold";
inline constexpr std::string_view PackagedPrefix = "lanternfold://app/";
inline constexpr std::string_view FolderScheme = "lanternfold-folder";
inline constexpr std::string_view FolderPrefix = "lanternfold-folder://";

namespace Detail {
inline char Lower(char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; }

inline bool StartsWithNoCase(std::string_view Text, std::string_view Prefix) {
  if (Text.size() < Prefix.size()) return false;
  for (size_t I = 0; I < Prefix.size(); ++I)
    if (Lower(Text[I]) != Lower(Prefix[I])) return false;
  return true;
}

inline std::string LowerText(std::string_view Text) {
  std::string Out(Text);
  for (char& C : Out) C = Lower(C);
  return Out;
}

inline int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}
} // namespace Detail

// "file:///x" (or "file://localhost/x") becomes the packaged scheme; "https://<mapped host>/x" becomes the
// folder scheme; anything else is returned unchanged.
inline std::string ToEngineAddress(std::string_view Uri, const std::vector<std::string>& MappedHosts) {
  using namespace Detail;
  for (std::string_view FilePrefix : {std::string_view("file:///"), std::string_view("file://localhost/")})
    if (StartsWithNoCase(Uri, FilePrefix)) return std::string(PackagedPrefix).append(Uri.substr(FilePrefix.size()));
  constexpr std::string_view Https = "https://";
  if (StartsWithNoCase(Uri, Https)) {
    const std::string_view Rest = Uri.substr(Https.size());
    const size_t HostEnd = Rest.find_first_of("/?#");
    const std::string Host = LowerText(Rest.substr(0, HostEnd));
    for (const std::string& Mapped : MappedHosts)
      if (!Host.empty() && Host == LowerText(Mapped)) {
        std::string Out = std::string(FolderPrefix) + Host;
        if (HostEnd == std::string_view::npos) return Out + "/";
        if (Rest[HostEnd] != '/') Out += '/';
        return Out.append(Rest.substr(HostEnd));
      }
  }
  return std::string(Uri);
}

// The reverse of ToEngineAddress: what the host and its pages see.
inline std::string ToHostAddress(std::string_view Uri) {
  if (Uri.substr(0, PackagedPrefix.size()) == PackagedPrefix)
    return std::string("file:///").append(Uri.substr(PackagedPrefix.size()));
  if (Uri.substr(0, FolderPrefix.size()) == FolderPrefix)
    return std::string("https://").append(Uri.substr(FolderPrefix.size()));
  return std::string(Uri);
}

// The origin of an address as a prefix, "scheme://host[:port]/" in lower case with a default port dropped, or
// empty for an address without a host (about:, data:, blob: ...). User information before "@" is no part of it.
inline std::string OriginPrefix(std::string_view Uri) {
  const size_t Colon = Uri.find(':');
  if (Colon == std::string_view::npos || Colon == 0 || Uri.substr(Colon + 1, 2) != "//") return {};
  for (char C : Uri.substr(0, Colon))
    if (!((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '+' || C == '-' ||
          C == '.'))
      return {};
  const std::string Scheme = Detail::LowerText(Uri.substr(0, Colon));
  std::string_view Authority = Uri.substr(Colon + 3);
  Authority = Authority.substr(0, Authority.find_first_of("/?#\\"));
  if (const size_t At = Authority.rfind('@'); At != std::string_view::npos) Authority = Authority.substr(At + 1);
  std::string Host = Detail::LowerText(Authority);
  if ((Scheme == "https" && Host.ends_with(":443")) || (Scheme == "http" && Host.ends_with(":80")))
    Host.resize(Host.rfind(':'));
  if (Host.empty()) return {};
  return Scheme + "://" + Host + "/";
}

// The user-script address pattern of a trusted origin prefix: "scheme://host/*". The engine's patterns know no
// ports, so the port is left out (the bridge itself checks the whole origin).
inline std::string UserScriptPattern(std::string_view Prefix) {
  const size_t HostStart = Prefix.find("://");
  if (HostStart == std::string_view::npos) return std::string(Prefix) + "*";
  std::string_view Host = Prefix.substr(HostStart + 3);
  Host = Host.substr(0, Host.find('/'));
  if (const size_t Colon = Host.rfind(':'); Colon != std::string_view::npos && Host.find(']') == std::string_view::npos)
    Host = Host.substr(0, Colon);
  return std::string(Prefix.substr(0, HostStart + 3)).append(Host).append("/*");
}

// Whether a document's address (engine form) is of one of the application's own origins.
inline bool IsTrustedAddress(std::string_view EngineUri, const std::vector<std::string>& TrustedPrefixes) {
  const std::string Origin = OriginPrefix(EngineUri);
  return !Origin.empty() && std::find(TrustedPrefixes.begin(), TrustedPrefixes.end(), Origin) != TrustedPrefixes.end();
}

// A request filter: '*' stands for any run of characters; letter case is ignored.
inline bool MatchesFilter(std::string_view Pattern, std::string_view Uri) {
  using Detail::Lower;
  size_t P = 0, U = 0, StarP = std::string_view::npos, StarU = 0;
  while (U < Uri.size()) {
    if (P < Pattern.size() && Pattern[P] == '*') {
      StarP = P++;
      StarU = U;
    } else if (P < Pattern.size() && Lower(Pattern[P]) == Lower(Uri[U])) {
      ++P;
      ++U;
    } else if (StarP != std::string_view::npos) {
      P = StarP + 1;
      U = ++StarU;
    } else {
      return false;
    }
  }
  while (P < Pattern.size() && Pattern[P] == '*') ++P;
  return P == Pattern.size();
}

// One "Range: bytes=..." request against a body of Size bytes. Only a single range is honoured; anything
// else (no header, several ranges, another unit, nonsense) is served whole.
struct TByteRange {
  bool Partial = false;       // answer 206 with Offset/Length
  bool Unsatisfiable = false; // answer 416
  uint64_t Offset = 0;
  uint64_t Length = 0;
};

inline TByteRange ParseByteRange(std::string_view Header, uint64_t Size) {
  TByteRange Whole;
  Whole.Length = Size;
  auto Trim = [](std::string_view S) {
    while (!S.empty() && (S.front() == ' ' || S.front() == '\t')) S.remove_prefix(1);
    while (!S.empty() && (S.back() == ' ' || S.back() == '\t')) S.remove_suffix(1);
    return S;
  };
  Header = Trim(Header);
  if (!Detail::StartsWithNoCase(Header, "bytes=")) return Whole;
  std::string_view RangeText = Trim(Header.substr(6));
  if (RangeText.find(',') != std::string_view::npos) return Whole;
  const size_t Dash = RangeText.find('-');
  if (Dash == std::string_view::npos) return Whole;
  auto Number = [](std::string_view S, uint64_t& Out) {
    if (S.empty() || S.size() > 19) return false;
    Out = 0;
    for (char C : S) {
      if (C < '0' || C > '9') return false;
      Out = Out * 10 + static_cast<uint64_t>(C - '0');
    }
    return true;
  };
  const std::string_view First = Trim(RangeText.substr(0, Dash)), Last = Trim(RangeText.substr(Dash + 1));
  uint64_t Start = 0, End = 0;
  TByteRange Out;
  if (First.empty()) { // suffix: the last N bytes
    if (!Number(Last, End)) return Whole;
    if (End == 0 || Size == 0) {
      Out.Unsatisfiable = true;
      return Out;
    }
    Out.Partial = true;
    Out.Length = End < Size ? End : Size;
    Out.Offset = Size - Out.Length;
    return Out;
  }
  if (!Number(First, Start)) return Whole;
  if (Last.empty()) {
    End = Size ? Size - 1 : 0;
  } else {
    if (!Number(Last, End) || End < Start) return Whole;
    if (End >= Size) End = Size ? Size - 1 : 0;
  }
  if (Start >= Size) {
    Out.Unsatisfiable = true;
    return Out;
  }
  Out.Partial = true;
  Out.Offset = Start;
  Out.Length = End - Start + 1;
  return Out;
}

// The path of a request inside a mapped folder: percent escapes decoded, "." and ".." resolved without ever
// climbing above the folder, empty segments dropped. Returns the relative path ("" is the folder itself), or
// nothing for a path that cannot name a file (a NUL byte or a broken escape).
inline std::optional<std::string> ResolveInsideFolder(std::string_view EncodedPath) {
  const size_t End = EncodedPath.find_first_of("?#");
  if (End != std::string_view::npos) EncodedPath = EncodedPath.substr(0, End);
  std::string Decoded;
  Decoded.reserve(EncodedPath.size());
  for (size_t I = 0; I < EncodedPath.size(); ++I) {
    char C = EncodedPath[I];
    if (C == '%') {
      if (I + 2 >= EncodedPath.size()) return std::nullopt;
      const int High = Detail::HexValue(EncodedPath[I + 1]), Low = Detail::HexValue(EncodedPath[I + 2]);
      if (High < 0 || Low < 0) return std::nullopt;
      C = static_cast<char>(High * 16 + Low);
      I += 2;
    }
    if (C == '\0') return std::nullopt;
    Decoded.push_back(C);
  }
  std::vector<std::string_view> Segments;
  std::string_view Rest = Decoded;
  while (!Rest.empty()) {
    const size_t Slash = Rest.find('/');
    const std::string_view Segment = Rest.substr(0, Slash);
    Rest = Slash == std::string_view::npos ? std::string_view() : Rest.substr(Slash + 1);
    if (Segment.empty() || Segment == ".") continue;
    if (Segment == "..") {
      if (!Segments.empty()) Segments.pop_back();
      continue;
    }
    Segments.push_back(Segment);
  }
  std::string Out;
  for (std::string_view Segment : Segments) {
    if (!Out.empty()) Out += '/';
    Out.append(Segment);
  }
  return Out;
}

// The engine switches of the browser-arguments text, as far as WebKitGTK has an equivalent.
enum class TAutoplayPolicy { Default, NoUserGestureRequired, UserGestureRequired };

struct TEngineSwitches {
  TAutoplayPolicy Autoplay = TAutoplayPolicy::Default;
  bool DisableWebSecurity = false;
  bool DisableGpu = false;
  bool IgnoreCertificateErrors = false;
  bool MuteAudio = false;
  bool NoProxy = false;
  std::vector<std::string> Languages;
  std::string UserAgent;
  std::string ProxyServer;
  std::vector<std::string> ProxyBypass;
  // Switches without an equivalent, as written (reported in the trace).
  std::vector<std::string> Ignored;
};

// Splits the arguments at blanks; a double-quoted run keeps its blanks (the quotes are dropped).
inline std::vector<std::string> SplitArguments(std::string_view Text) {
  std::vector<std::string> Out;
  std::string Current;
  bool Quoted = false, Any = false;
  for (char C : Text) {
    if (C == '"') {
      Quoted = !Quoted;
      Any = true;
    } else if (!Quoted && (C == ' ' || C == '\t' || C == '\r' || C == '\n')) {
      if (Any) Out.push_back(Current);
      Current.clear();
      Any = false;
    } else {
      Current.push_back(C);
      Any = true;
    }
  }
  if (Any) Out.push_back(Current);
  return Out;
}

inline std::vector<std::string> SplitList(std::string_view Text, char Separator) {
  std::vector<std::string> Out;
  while (!Text.empty()) {
    const size_t At = Text.find(Separator);
    std::string_view Item = Text.substr(0, At);
    while (!Item.empty() && Item.front() == ' ') Item.remove_prefix(1);
    while (!Item.empty() && Item.back() == ' ') Item.remove_suffix(1);
    if (!Item.empty()) Out.emplace_back(Item);
    if (At == std::string_view::npos) break;
    Text.remove_prefix(At + 1);
  }
  return Out;
}

inline TEngineSwitches ParseBrowserArguments(std::string_view Arguments) {
  TEngineSwitches Out;
  for (const std::string& Argument : SplitArguments(Arguments)) {
    const size_t Equals = Argument.find('=');
    const std::string Name = Detail::LowerText(std::string_view(Argument).substr(0, Equals));
    const std::string Value = Equals == std::string::npos ? std::string() : Argument.substr(Equals + 1);
    if (Name == "--autoplay-policy" && Value == "no-user-gesture-required")
      Out.Autoplay = TAutoplayPolicy::NoUserGestureRequired;
    else if (Name == "--autoplay-policy" && Value == "user-gesture-required")
      Out.Autoplay = TAutoplayPolicy::UserGestureRequired;
    else if (Name == "--autoplay-policy" && Value == "document-user-activation-required")
      Out.Autoplay = TAutoplayPolicy::Default;
    else if (Name == "--disable-web-security")
      Out.DisableWebSecurity = true;
    else if (Name == "--allow-file-access-from-files")
      ; // packaged pages always have it

    else if (Name == "--lang" && !Value.empty())
      Out.Languages = SplitList(Value, ',');
    else if (Name == "--accept-lang" && !Value.empty())
      Out.Languages = SplitList(Value, ',');
    else if (Name == "--user-agent" && !Value.empty())
      Out.UserAgent = Value;
    else if (Name == "--disable-gpu")
      Out.DisableGpu = true;
    else if (Name == "--ignore-certificate-errors")
      Out.IgnoreCertificateErrors = true;
    else if (Name == "--mute-audio")
      Out.MuteAudio = true;
    else if (Name == "--no-proxy-server")
      Out.NoProxy = true;
    else if (Name == "--proxy-server" && !Value.empty() && Value.find('=') == std::string::npos &&
             Value.find(';') == std::string::npos)
      Out.ProxyServer = Value.find("://") == std::string::npos ? "http://" + Value : Value;
    else if (Name == "--proxy-bypass-list" && !Value.empty())
      Out.ProxyBypass = SplitList(Value, ';');
    else
      Out.Ignored.push_back(Argument);
  }
  return Out;
}

} // namespace Lanternfold::EngineSupport
