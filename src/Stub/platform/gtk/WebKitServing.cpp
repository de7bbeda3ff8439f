// Serving the browser's requests from the host: the private schemes' answers and the media relay's.
#include "WebKitServing.h"

#include <gio/gio.h>

#include <memory>
#include <optional>
#include <string_view>

#include "WebKitEngine.h"
#include "WebKitEngineSupport.h"
#include "WebKitEnvironment.h"

namespace Lanternfold {

using namespace EngineSupport;

GBytes* BodyBytes(TWebResourceResponse& Response) {
  if (Response.BodyData) {
    if (!Response.BodyOwner) return g_bytes_new(Response.BodyData, Response.BodySize);
    auto* Owner = new std::shared_ptr<const void>(std::move(Response.BodyOwner));
    return g_bytes_new_with_free_func(Response.BodyData, Response.BodySize,
                                      [](gpointer P) { delete static_cast<std::shared_ptr<const void>*>(P); },
                                      Owner);
  }
  auto* Owned = new std::vector<uint8_t>(std::move(Response.Owned));
  return g_bytes_new_with_free_func(Owned->data(), Owned->size(),
                                    [](gpointer P) { delete static_cast<std::vector<uint8_t>*>(P); }, Owned);
}

TAnswer MakeAnswer(int Status, std::string Reason, const std::string& ContentType, GBytes* Body,
                   const TAnswerOptions& Options) {
  TAnswer Out;
  if (Status < 100 || Status > 599) {
    Status = 500;
    Reason = "Internal Server Error";
  }
  if (!Body) Body = g_bytes_new(nullptr, 0);
  const uint64_t Size = g_bytes_get_size(Body);
  Out.Status = Status;
  Out.Reason = Reason.empty() ? soup_status_get_phrase(static_cast<guint>(Status)) : std::move(Reason);
  Out.Body = Body;
  if (Status == 200 && Options.Range) {
    const TByteRange Range = ParseByteRange(Options.Range, Size);
    if (Range.Unsatisfiable) {
      Out.Status = 416;
      Out.Reason = "Range Not Satisfiable";
      Out.Body = g_bytes_new(nullptr, 0);
      Out.Headers.emplace_back("Content-Range", "bytes */" + std::to_string(Size));
      g_bytes_unref(Body);
    } else if (Range.Partial) {
      Out.Status = 206;
      Out.Reason = "Partial Content";
      Out.Body = g_bytes_new_from_bytes(Body, Range.Offset, Range.Length);
      Out.Headers.emplace_back("Content-Range", "bytes " + std::to_string(Range.Offset) + "-" +
                                                   std::to_string(Range.Offset + Range.Length - 1) + "/" +
                                                   std::to_string(Size));
      g_bytes_unref(Body);
    }
  }
  if (!ContentType.empty() && Out.Status != 416) Out.Headers.emplace_back("Content-Type", ContentType);
  Out.Headers.emplace_back("Content-Length", std::to_string(g_bytes_get_size(Out.Body)));
  if (Out.Status == 200 || Out.Status == 206) Out.Headers.emplace_back("Accept-Ranges", "bytes");
  if (Options.CrossOrigin) {
    Out.Headers.emplace_back("Access-Control-Allow-Origin", "*");
    Out.Headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
  }
  if (Options.NoStore) Out.Headers.emplace_back("Cache-Control", "no-store");
  return Out;
}

TAnswer NotFound(const TAnswerOptions& Options) { return MakeAnswer(404, "Not Found", "", nullptr, Options); }

void FinishSchemeRequest(WebKitURISchemeRequest* Request, TAnswer Answer) {
  GInputStream* Stream = g_memory_input_stream_new_from_bytes(Answer.Body);
  WebKitURISchemeResponse* Response =
      webkit_uri_scheme_response_new(Stream, static_cast<gint64>(g_bytes_get_size(Answer.Body)));
  webkit_uri_scheme_response_set_status(Response, static_cast<guint>(Answer.Status), Answer.Reason.c_str());
  SoupMessageHeaders* Headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [Name, Value] : Answer.Headers) {
    if (Name == "Content-Type") webkit_uri_scheme_response_set_content_type(Response, Value.c_str());
    soup_message_headers_replace(Headers, Name.c_str(), Value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(Response, Headers);
  webkit_uri_scheme_request_finish_with_response(Request, Response);
  g_object_unref(Response);
  g_object_unref(Stream);
}

void FinishRelayMessage(SoupServerMessage* Message, TAnswer Answer) {
  soup_server_message_set_status(Message, static_cast<guint>(Answer.Status), Answer.Reason.c_str());
  SoupMessageHeaders* Headers = soup_server_message_get_response_headers(Message);
  for (const auto& [Name, Value] : Answer.Headers) {
    if (Name == "Content-Length")
      soup_message_headers_set_content_length(Headers, static_cast<goffset>(g_bytes_get_size(Answer.Body)));
    else
      soup_message_headers_replace(Headers, Name.c_str(), Value.c_str());
  }
  soup_message_body_append_bytes(soup_server_message_get_response_body(Message), Answer.Body);
}

std::string ContentTypeOfFile(const std::string& Path) {
  gboolean Uncertain = FALSE;
  gchar* Type = g_content_type_guess(Path.c_str(), nullptr, 0, &Uncertain);
  gchar* Mime = Type ? g_content_type_get_mime_type(Type) : nullptr;
  std::string Out = Mime ? Mime : "application/octet-stream";
  g_free(Mime);
  g_free(Type);
  return Out;
}

GBytes* MapFile(const std::string& Path, int& Status) {
  GError* Error = nullptr;
  GMappedFile* Mapped = g_mapped_file_new(Path.c_str(), FALSE, &Error);
  if (!Mapped) {
    Status = g_error_matches(Error, G_FILE_ERROR, G_FILE_ERROR_ACCES) ? 403 : 404;
    g_clear_error(&Error);
    return nullptr;
  }
  Status = 200;
  GBytes* Bytes = g_mapped_file_get_bytes(Mapped);
  g_mapped_file_unref(Mapped);
  return Bytes;
}

namespace {
// Reads a mapped folder's file without blocking the UI thread and answers the scheme request with it.
struct TFolderRead {
  WebKitURISchemeRequest* Request;
  std::string ContentType;

  static void Opened(GObject* Source, GAsyncResult* Result, gpointer Data) {
    std::unique_ptr<TFolderRead> Read(static_cast<TFolderRead*>(Data));
    GError* Error = nullptr;
    GFileInputStream* Stream = g_file_read_finish(G_FILE(Source), Result, &Error);
    GFileInfo* Info = Stream ? g_file_input_stream_query_info(Stream, G_FILE_ATTRIBUTE_STANDARD_SIZE, nullptr, &Error)
                             : nullptr;
    const TAnswerOptions Options{nullptr, true, false};
    if (!Info) {
      const bool Denied = g_error_matches(Error, G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED);
      FinishSchemeRequest(Read->Request, Denied ? MakeAnswer(403, "Forbidden", "", nullptr, Options) : NotFound(Options));
    } else {
      const goffset Size = g_file_info_get_size(Info);
      WebKitURISchemeResponse* Response = webkit_uri_scheme_response_new(G_INPUT_STREAM(Stream), Size);
      webkit_uri_scheme_response_set_status(Response, 200, "OK");
      webkit_uri_scheme_response_set_content_type(Response, Read->ContentType.c_str());
      SoupMessageHeaders* Headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
      soup_message_headers_replace(Headers, "Content-Type", Read->ContentType.c_str());
      soup_message_headers_set_content_length(Headers, Size);
      soup_message_headers_replace(Headers, "Access-Control-Allow-Origin", "*");
      webkit_uri_scheme_response_set_http_headers(Response, Headers);
      webkit_uri_scheme_request_finish_with_response(Read->Request, Response);
      g_object_unref(Response);
      g_object_unref(Info);
    }
    g_clear_error(&Error);
    if (Stream) g_object_unref(Stream);
    g_object_unref(Read->Request);
  }
};
} // namespace

void TWebKitEngine::ServeSchemeRequest(WebKitURISchemeRequest* Request) {
  const char* EngineUri = webkit_uri_scheme_request_get_uri(Request);
  const std::string HostUri = ToHostAddress(EngineUri ? EngineUri : "");
  SoupMessageHeaders* RequestHeaders = webkit_uri_scheme_request_get_http_headers(Request);
  TAnswerOptions Options;
  Options.Range = RequestHeaders ? soup_message_headers_get_one(RequestHeaders, "Range") : nullptr;
  const bool FolderRequest = std::string_view(EngineUri ? EngineUri : "").substr(0, FolderPrefix.size()) == FolderPrefix;
  Options.CrossOrigin = FolderRequest;

  if (FEvents && FilterMatches(HostUri)) {
    TWebResourceResponse Response = FEvents->WVBrowser1WebResourceRequested(HostUri);
    GBytes* Body = BodyBytes(Response);
    FinishSchemeRequest(Request, MakeAnswer(Response.Status, Response.Reason, Response.ContentType, Body, Options));
    return;
  }
  if (FolderRequest) {
    const std::string_view Rest = std::string_view(EngineUri).substr(FolderPrefix.size());
    const size_t Slash = Rest.find('/');
    const std::string Folder = FolderForHost(std::string(Rest.substr(0, Slash)));
    const std::optional<std::string> Relative =
        Slash == std::string_view::npos ? std::nullopt : ResolveInsideFolder(Rest.substr(Slash + 1));
    if (Folder.empty() || !Relative || Relative->empty()) {
      FinishSchemeRequest(Request, NotFound(Options));
      return;
    }
    const std::string Path = Folder + "/" + *Relative;
    GFile* File = g_file_new_for_path(Path.c_str());
    g_file_read_async(File, G_PRIORITY_DEFAULT, FCancellable, TFolderRead::Opened,
                      new TFolderRead{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(Request)), ContentTypeOfFile(Path)});
    g_object_unref(File);
    return;
  }
  FinishSchemeRequest(Request, NotFound(Options));
}

void TWebKitEngine::ServeRelayRequest(void* MessagePointer, const std::string& Kind, const std::string& Rest) {
  auto* Message = static_cast<SoupServerMessage*>(MessagePointer);
  TAnswerOptions Options;
  Options.Range = soup_message_headers_get_one(soup_server_message_get_request_headers(Message), "Range");
  Options.CrossOrigin = true;
  Options.NoStore = true;
  if (Kind == "file") {
    const std::string HostUri = "file:///" + Rest;
    if (!FEvents || !FilterMatches(HostUri)) {
      FinishRelayMessage(Message, NotFound(Options));
      return;
    }
    TWebResourceResponse Response = FEvents->WVBrowser1WebResourceRequested(HostUri);
    GBytes* Body = BodyBytes(Response);
    FinishRelayMessage(Message, MakeAnswer(Response.Status, Response.Reason, Response.ContentType, Body, Options));
    return;
  }
  if (Kind == "host") {
    const size_t Slash = Rest.find('/');
    const std::string Host = Rest.substr(0, Slash);
    const std::string HostUri = "https://" + Rest;
    if (FEvents && FilterMatches(HostUri)) {
      TWebResourceResponse Response = FEvents->WVBrowser1WebResourceRequested(HostUri);
      GBytes* Body = BodyBytes(Response);
      FinishRelayMessage(Message, MakeAnswer(Response.Status, Response.Reason, Response.ContentType, Body, Options));
      return;
    }
    const std::string Folder = FolderForHost(Host);
    const std::optional<std::string> Relative =
        Slash == std::string::npos ? std::nullopt : ResolveInsideFolder(std::string_view(Rest).substr(Slash + 1));
    if (Folder.empty() || !Relative || Relative->empty()) {
      FinishRelayMessage(Message, NotFound(Options));
      return;
    }
    const std::string Path = Folder + "/" + *Relative;
    int Status = 404;
    GBytes* Body = MapFile(Path, Status);
    if (!Body) {
      FinishRelayMessage(Message, Status == 403 ? MakeAnswer(403, "Forbidden", "", nullptr, Options) : NotFound(Options));
      return;
    }
    FinishRelayMessage(Message, MakeAnswer(200, "OK", ContentTypeOfFile(Path), Body, Options));
    return;
  }
  FinishRelayMessage(Message, NotFound(Options));
}

} // namespace Lanternfold
