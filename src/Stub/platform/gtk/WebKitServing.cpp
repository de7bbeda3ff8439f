// Serving the browser's requests from the host: the private schemes' answers and the media relay's.
#include "WebKitServing.h"

#include <gio/gio.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include <unistd.h>

#include "Diagnostics.h"
#include "WebKitEngine.h"
#include "WebKitEngineSupport.h"
#include "WebKitPageScripts.h"
#include "WebKitEnvironment.h"
#include "WebKitServingRules.h"

namespace Lanternfold {

using namespace EngineSupport;

namespace {

// The relay reads a file's range on the UI thread up to this size; a larger one goes out in chunks of this
// size, each read in a worker thread while the message waits.
constexpr uint64_t KRelayChunk = 256 * 1024;

// A stream of one range of an open file, read with positioned reads. The engine reads scheme responses
// asynchronously, which for a stream like this runs the reads in a worker thread. A file that ends before the
// range does is a read error, so a truncated file ends the response with an error instead of short.
struct TRangeInputStream {
  GInputStream Parent;
  int Descriptor;
  guint64 Position;
  guint64 End;
};
struct TRangeInputStreamClass {
  GInputStreamClass Parent;
};

G_DEFINE_TYPE(TRangeInputStream, range_input_stream, G_TYPE_INPUT_STREAM)

void CloseDescriptor(TRangeInputStream* Self) {
  if (Self->Descriptor >= 0) ::close(Self->Descriptor);
  Self->Descriptor = -1;
}

gssize RangeRead(GInputStream* Stream, void* Buffer, gsize Count, GCancellable*, GError** Error) {
  auto* Self = reinterpret_cast<TRangeInputStream*>(Stream);
  const gsize Want = static_cast<gsize>(std::min<guint64>(Count, Self->End - Self->Position));
  if (Want == 0) return 0;
  for (;;) {
    const ssize_t Read = ::pread(Self->Descriptor, Buffer, Want, static_cast<off_t>(Self->Position));
    if (Read < 0 && errno == EINTR) continue;
    if (Read < 0) {
      const int Code = errno;
      g_set_error(Error, G_IO_ERROR, g_io_error_from_errno(Code), "Read error: %s", std::strerror(Code));
      return -1;
    }
    if (Read == 0) {
      g_set_error(Error, G_IO_ERROR, G_IO_ERROR_FAILED,
                  "The file has no byte %" G_GUINT64_FORMAT " any more: it became shorter after it was opened",
                  Self->Position);
      return -1;
    }
    Self->Position += static_cast<guint64>(Read);
    return Read;
  }
}

gboolean RangeClose(GInputStream* Stream, GCancellable*, GError**) {
  CloseDescriptor(reinterpret_cast<TRangeInputStream*>(Stream));
  return TRUE;
}

void RangeFinalize(GObject* Object) {
  CloseDescriptor(reinterpret_cast<TRangeInputStream*>(Object));
  G_OBJECT_CLASS(range_input_stream_parent_class)->finalize(Object);
}

void range_input_stream_class_init(TRangeInputStreamClass* Class) {
  G_OBJECT_CLASS(Class)->finalize = RangeFinalize;
  G_INPUT_STREAM_CLASS(Class)->read_fn = RangeRead;
  G_INPUT_STREAM_CLASS(Class)->close_fn = RangeClose;
}

void range_input_stream_init(TRangeInputStream* Self) { Self->Descriptor = -1; }

// A stream of Length bytes of File from Offset; the stream owns the descriptor.
GInputStream* RangeInputStream(TFileHandle File, uint64_t Offset, uint64_t Length) {
  auto* Self = static_cast<TRangeInputStream*>(g_object_new(range_input_stream_get_type(), nullptr));
  Self->Descriptor = File.Release();
  Self->Position = Offset;
  Self->End = Offset + Length;
  return G_INPUT_STREAM(Self);
}

// Reads a range into bytes; null with Failure set when the file is shorter or the read fails.
GBytes* ReadBytes(int Descriptor, uint64_t Offset, uint64_t Length, std::string& Failure) {
  auto* Buffer = static_cast<uint8_t*>(g_malloc(Length ? Length : 1));
  if (!ReadRange(Descriptor, Offset, std::span<uint8_t>(Buffer, Length), Failure)) {
    g_free(Buffer);
    return nullptr;
  }
  return g_bytes_new_take(Buffer, Length);
}

TAnswer ServerError() { return MakeAnswer(500, "Internal Server Error", "", nullptr, {}); }

// Sends a large file range through the relay one chunk at a time: each chunk is read in a worker thread while
// the message is paused, appended when read, and the next one is read once it has been written, so neither the
// UI thread nor memory carries more than a chunk. The object lives until the message is finished.
class TRelaySend {
public:
  static void Start(SoupServerMessage* Message, TFileHandle File, uint64_t Offset, uint64_t Length) {
    auto* Self = new TRelaySend(Message, std::move(File), Offset, Offset + Length);
    soup_message_body_set_accumulate(soup_server_message_get_response_body(Message), FALSE);
    Self->FWroteChunk = g_signal_connect(Message, "wrote-chunk", G_CALLBACK(WroteChunk), Self);
    Self->FFinished = g_signal_connect(Message, "finished", G_CALLBACK(Finished), Self);
    Self->ReadNext();
  }

private:
  TRelaySend(SoupServerMessage* Message, TFileHandle File, uint64_t Start, uint64_t End)
      : FMessage(SOUP_SERVER_MESSAGE(g_object_ref(Message))), FFile(std::move(File)), FStart(Start), FNext(Start),
        FEnd(End) {}
  ~TRelaySend() {
    Disconnect();
    g_object_unref(FMessage);
  }

  void Disconnect() {
    if (FWroteChunk) g_signal_handler_disconnect(FMessage, FWroteChunk);
    if (FFinished) g_signal_handler_disconnect(FMessage, FFinished);
    FWroteChunk = FFinished = 0;
  }

  void ReadNext() {
    if (FReading || FNext >= FEnd) return;
    FReading = true;
    soup_server_message_pause(FMessage);
    GTask* Task = g_task_new(nullptr, nullptr, ChunkRead, this);
    g_task_set_task_data(Task, this, nullptr);
    g_task_run_in_thread(Task, ReadChunk);
    g_object_unref(Task);
  }

  // Worker thread: reads the next chunk; the object is not touched elsewhere while FReading is set.
  static void ReadChunk(GTask* Task, gpointer, gpointer Data, GCancellable*) {
    auto* Self = static_cast<TRelaySend*>(Data);
    std::string Failure;
    GBytes* Chunk = ReadBytes(Self->FFile.Get(), Self->FNext, std::min(KRelayChunk, Self->FEnd - Self->FNext), Failure);
    if (Chunk)
      g_task_return_pointer(Task, Chunk, reinterpret_cast<GDestroyNotify>(g_bytes_unref));
    else
      g_task_return_new_error(Task, G_IO_ERROR, G_IO_ERROR_FAILED, "%s", Failure.c_str());
  }

  static void ChunkRead(GObject*, GAsyncResult* Result, gpointer Data) {
    auto* Self = static_cast<TRelaySend*>(Data);
    Self->FReading = false;
    GError* Error = nullptr;
    auto* Chunk = static_cast<GBytes*>(g_task_propagate_pointer(G_TASK(Result), &Error));
    if (Self->FGone) {
      if (Chunk) g_bytes_unref(Chunk);
      g_clear_error(&Error);
      delete Self;
      return;
    }
    SoupMessageBody* Body = soup_server_message_get_response_body(Self->FMessage);
    if (!Chunk) {
      Trace("WebKitEngine: media relay: ", Error ? Error->message : "read failed");
      g_clear_error(&Error);
      if (Self->FNext == Self->FStart) {
        // Nothing has gone out yet: the answer becomes an error of its own.
        soup_message_headers_clear(soup_server_message_get_response_headers(Self->FMessage));
        soup_server_message_set_status(Self->FMessage, 500, "Internal Server Error");
        soup_message_headers_set_content_length(soup_server_message_get_response_headers(Self->FMessage), 0);
        soup_message_body_complete(Body);
        soup_server_message_unpause(Self->FMessage);
        return;
      }
      // The headers promised more than the file now holds: the connection is dropped so the client sees a
      // broken transfer rather than waiting for bytes that will not come.
      Self->Disconnect();
      if (GIOStream* Stream = soup_server_message_steal_connection(Self->FMessage)) {
        g_io_stream_close(Stream, nullptr, nullptr);
        g_object_unref(Stream);
      }
      delete Self;
      return;
    }
    Self->FNext += g_bytes_get_size(Chunk);
    soup_message_body_append_bytes(Body, Chunk);
    g_bytes_unref(Chunk);
    if (Self->FNext >= Self->FEnd) soup_message_body_complete(Body);
    soup_server_message_unpause(Self->FMessage);
  }

  static void WroteChunk(SoupServerMessage*, gpointer Data) { static_cast<TRelaySend*>(Data)->ReadNext(); }

  static void Finished(SoupServerMessage*, gpointer Data) {
    auto* Self = static_cast<TRelaySend*>(Data);
    Self->Disconnect();
    Self->FGone = true;
    if (!Self->FReading) delete Self;
  }

  SoupServerMessage* FMessage;
  TFileHandle FFile;
  uint64_t FStart, FNext, FEnd;
  gulong FWroteChunk = 0, FFinished = 0;
  bool FReading = false;
  bool FGone = false;
};

// The shape of an answer whose whole body is Size bytes: status (a 200 honours a single byte range), reason and
// headers. Sent is the range of the body that goes out.
TAnswer Shaped(int Status, std::string Reason, const std::string& ContentType, uint64_t Size,
               const TAnswerOptions& Options, TByteRange& Sent) {
  TAnswer Out;
  if (Status < 100 || Status > 599) {
    Status = 500;
    Reason = "Internal Server Error";
  }
  Out.Status = Status;
  Out.Reason = Reason.empty() ? soup_status_get_phrase(static_cast<guint>(Status)) : std::move(Reason);
  Sent = TByteRange{};
  Sent.Length = Size;
  if (Status == 200 && Options.Range) {
    const TByteRange Range = ParseByteRange(Options.Range, Size);
    if (Range.Unsatisfiable) {
      Out.Status = 416;
      Out.Reason = "Range Not Satisfiable";
      Sent.Length = 0;
      Out.Headers.emplace_back("Content-Range", "bytes */" + std::to_string(Size));
    } else if (Range.Partial) {
      Out.Status = 206;
      Out.Reason = "Partial Content";
      Sent = Range;
      Out.Headers.emplace_back("Content-Range", "bytes " + std::to_string(Range.Offset) + "-" +
                                                   std::to_string(Range.Offset + Range.Length - 1) + "/" +
                                                   std::to_string(Size));
    }
  }
  if (!ContentType.empty() && Out.Status != 416) Out.Headers.emplace_back("Content-Type", ContentType);
  Out.Headers.emplace_back("Content-Length", std::to_string(Sent.Length));
  if (Out.Status == 200 || Out.Status == 206) Out.Headers.emplace_back("Accept-Ranges", "bytes");
  if (!Options.AllowedOrigin.empty()) {
    Out.Headers.emplace_back("Access-Control-Allow-Origin", Options.AllowedOrigin);
    Out.Headers.emplace_back("Vary", "Origin");
    Out.Headers.emplace_back("Access-Control-Expose-Headers", "Content-Range, Accept-Ranges, Content-Length");
  }
  if (Options.NoStore) Out.Headers.emplace_back("Cache-Control", "no-store");
  return Out;
}

} // namespace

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
  if (!Body) Body = g_bytes_new(nullptr, 0);
  TByteRange Sent;
  TAnswer Out = Shaped(Status, std::move(Reason), ContentType, g_bytes_get_size(Body), Options, Sent);
  Out.Body = Sent.Offset == 0 && Sent.Length == g_bytes_get_size(Body) ? g_bytes_ref(Body)
                                                                        : g_bytes_new_from_bytes(Body, Sent.Offset, Sent.Length);
  g_bytes_unref(Body);
  return Out;
}

TAnswer MakeFileAnswer(int Status, std::string Reason, const std::string& ContentType, TFileHandle File,
                       uint64_t Size, const TAnswerOptions& Options) {
  TByteRange Sent;
  TAnswer Out = Shaped(Status, std::move(Reason), ContentType, Size, Options, Sent);
  if (Sent.Length == 0) {
    Out.Body = g_bytes_new(nullptr, 0);
    return Out;
  }
  Out.File = std::move(File);
  Out.FileOffset = Sent.Offset;
  Out.FileLength = Sent.Length;
  return Out;
}

TAnswer AnswerOf(TWebResourceResponse& Response, const TAnswerOptions& Options) {
  if (Response.FilePath.empty())
    return MakeAnswer(Response.Status, Response.Reason, Response.ContentType, BodyBytes(Response), Options);
  // The size the host gave is the answer's: a file that shrank since fails as it is read, one that grew is
  // served as it was.
  TOpenedFile Opened = OpenRegularFile(Response.FilePath);
  if (!Opened) {
    Trace("WebKitEngine: ", Opened.Failure);
    return Opened.Error == ENOENT ? NotFound(Options) : ServerError();
  }
  return MakeFileAnswer(Response.Status, Response.Reason, Response.ContentType, std::move(Opened.Handle),
                        Response.FileSize, Options);
}

TAnswer NotFound(const TAnswerOptions& Options) { return MakeAnswer(404, "Not Found", "", nullptr, Options); }

void FinishSchemeRequest(WebKitURISchemeRequest* Request, TAnswer Answer) {
  const uint64_t Size = Answer.BodySize();
  GInputStream* Stream = Answer.Body ? g_memory_input_stream_new_from_bytes(Answer.Body)
                                     : RangeInputStream(std::move(Answer.File), Answer.FileOffset, Answer.FileLength);
  WebKitURISchemeResponse* Response = webkit_uri_scheme_response_new(Stream, static_cast<gint64>(Size));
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
  const bool HeadOnly = std::strcmp(soup_server_message_get_method(Message), "HEAD") == 0;
  if (!Answer.Body && Answer.File && !HeadOnly && Answer.FileLength <= KRelayChunk) {
    std::string Failure;
    GBytes* Bytes = ReadBytes(Answer.File.Get(), Answer.FileOffset, Answer.FileLength, Failure);
    if (!Bytes) {
      Trace("WebKitEngine: media relay: ", Failure);
      FinishRelayMessage(Message, ServerError());
      return;
    }
    Answer.Body = Bytes;
  }
  soup_server_message_set_status(Message, static_cast<guint>(Answer.Status), Answer.Reason.c_str());
  SoupMessageHeaders* Headers = soup_server_message_get_response_headers(Message);
  for (const auto& [Name, Value] : Answer.Headers) {
    if (Name == "Content-Length")
      soup_message_headers_set_content_length(Headers, static_cast<goffset>(Answer.BodySize()));
    else
      soup_message_headers_replace(Headers, Name.c_str(), Value.c_str());
  }
  if (Answer.Body) {
    if (g_bytes_get_size(Answer.Body) > 0)
      soup_message_body_append_bytes(soup_server_message_get_response_body(Message), Answer.Body);
  }
  else if (!HeadOnly)
    TRelaySend::Start(Message, std::move(Answer.File), Answer.FileOffset, Answer.FileLength);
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

namespace {
// Opens a mapped folder's file in a worker thread (resolving links, which may be slow on some file systems)
// and answers the scheme request with it on the UI thread; the body streams from the file as the engine reads.
struct TFolderRead {
  WebKitURISchemeRequest* Request;
  std::string Folder;
  std::string Relative;
  std::string ContentType;
  std::string Range; // the request's Range header, if any
  bool HasRange = false;
  std::string AllowedOrigin;
  TOpenedFile Opened;

  static void Open(GTask* Task, gpointer, gpointer Data, GCancellable*) {
    auto* Read = static_cast<TFolderRead*>(Data);
    Read->Opened = OpenInsideFolder(Read->Folder, Read->Relative);
    g_task_return_boolean(Task, TRUE);
  }

  static void Done(GObject*, GAsyncResult* Result, gpointer) {
    auto* Read = static_cast<TFolderRead*>(g_task_get_task_data(G_TASK(Result)));
    g_task_propagate_boolean(G_TASK(Result), nullptr);
    TAnswerOptions Options;
    Options.Range = Read->HasRange ? Read->Range.c_str() : nullptr;
    Options.AllowedOrigin = Read->AllowedOrigin;
    if (!Read->Opened) {
      FinishSchemeRequest(Read->Request, Read->Opened.Error == EACCES
                                             ? MakeAnswer(403, "Forbidden", "", nullptr, Options)
                                             : NotFound(Options));
      return;
    }
    FinishSchemeRequest(Read->Request, MakeFileAnswer(200, "OK", Read->ContentType, std::move(Read->Opened.Handle),
                                                      Read->Opened.Size, Options));
  }

  static void Free(gpointer Data) {
    auto* Read = static_cast<TFolderRead*>(Data);
    g_object_unref(Read->Request);
    delete Read;
  }
};
} // namespace

std::optional<std::string> TWebKitEngine::CookieRequest(std::string_view EngineUri) {
  // "<origin>/.lanternfold/cookie?path=<document path>[&set=<assignment>]": document.cookie of an application
  // document (the document script asks synchronously). The origin is the request's own, never the page's say.
  static constexpr std::string_view Endpoint = "/.lanternfold/cookie";
  if (!FEnvironment || EngineUri.find(Endpoint) == std::string_view::npos) return std::nullopt;
  GUri* Parsed = g_uri_parse(std::string(EngineUri).c_str(), G_URI_FLAGS_ENCODED, nullptr);
  if (!Parsed) return std::nullopt;
  std::optional<std::string> Out;
  const char* Host = g_uri_get_host(Parsed);
  if (Host && std::string_view(g_uri_get_path(Parsed)) == Endpoint) {
    std::string Path = "/", Assignment;
    bool Set = false;
    if (const char* Query = g_uri_get_query(Parsed)) {
      if (GHashTable* Params = g_uri_parse_params(Query, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
        if (const auto* Value = static_cast<const char*>(g_hash_table_lookup(Params, "path"))) Path = Value;
        if (const auto* Value = static_cast<const char*>(g_hash_table_lookup(Params, "set"))) {
          Set = true;
          Assignment = Value;
        }
        g_hash_table_unref(Params);
      }
    }
    if (Set) FEnvironment->SetDocumentCookie(Host, Path, Assignment);
    Out = Set ? std::string() : FEnvironment->DocumentCookies(Host, Path);
  }
  g_uri_unref(Parsed);
  return Out;
}

void TWebKitEngine::ServeSchemeRequest(WebKitURISchemeRequest* Request) {
  const char* EngineUri = webkit_uri_scheme_request_get_uri(Request);
  const std::string_view Uri = EngineUri ? EngineUri : "";
  const std::string HostUri = ToHostAddress(Uri);
  SoupMessageHeaders* RequestHeaders = webkit_uri_scheme_request_get_http_headers(Request);
  TAnswerOptions Options;
  Options.Range = RequestHeaders ? soup_message_headers_get_one(RequestHeaders, "Range") : nullptr;
  const bool FolderRequest = Uri.substr(0, FolderPrefix.size()) == FolderPrefix;
  if (FolderRequest) {
    // The application folder serves the application's documents: a foreign document in the view reaches it
    // only by loading a folder page as its own next document.
    const char* Shown = FView ? webkit_web_view_get_uri(FView) : nullptr;
    if (!ShowsAppDocument() && !(Shown && Uri == Shown)) {
      Trace("WebKitEngine: refused ", HostUri, " to a foreign document");
      FinishSchemeRequest(Request, MakeAnswer(403, "Forbidden", "", nullptr, Options));
      return;
    }
    const char* Origin = RequestHeaders ? soup_message_headers_get_one(RequestHeaders, "Origin") : nullptr;
    if (Origin) Options.AllowedOrigin = AllowedOrigin(Origin, TrustedPrefixes());
  }

  if (std::optional<std::string> Cookies = CookieRequest(Uri)) {
    auto* Text = new std::string(std::move(*Cookies));
    GBytes* Body = g_bytes_new_with_free_func(Text->data(), Text->size(),
                                              [](gpointer P) { delete static_cast<std::string*>(P); }, Text);
    TAnswerOptions NoStore = Options;
    NoStore.NoStore = true;
    FinishSchemeRequest(Request, MakeAnswer(200, "OK", "text/plain; charset=utf-8", Body, NoStore));
    return;
  }
  if (!FolderRequest) {
    // A worker of the application starts from the host's small script, which then runs the worker's own.
    if (std::optional<std::string> Bootstrap = PageScripts::WorkerBootstrap(Uri)) {
      auto* Text = new std::string(std::move(*Bootstrap));
      GBytes* Body = g_bytes_new_with_free_func(Text->data(), Text->size(),
                                                [](gpointer P) { delete static_cast<std::string*>(P); }, Text);
      FinishSchemeRequest(Request, MakeAnswer(200, "OK", "text/javascript", Body, Options));
      return;
    }
  }
  if (FEvents && FilterMatches(HostUri)) {
    // A top-level navigation's own request: a navigation request (only those ask to upgrade insecure requests)
    // for the address the view is loading, which a frame's never is.
    const char* Shown = FView ? webkit_web_view_get_uri(FView) : nullptr;
    const bool Document = RequestHeaders && soup_message_headers_get_one(RequestHeaders, "Upgrade-Insecure-Requests") &&
                          Shown && Uri == Shown;
    TWebResourceResponse Response = Document ? FEvents->WVBrowser1DocumentRequested(HostUri)
                                             : FEvents->WVBrowser1WebResourceRequested(HostUri);
    FinishSchemeRequest(Request, AnswerOf(Response, Options));
    return;
  }
  if (FolderRequest) {
    const std::string_view Rest = Uri.substr(FolderPrefix.size());
    const size_t Slash = Rest.find('/');
    const std::string Folder = FolderForHost(std::string(Rest.substr(0, Slash)));
    const std::optional<std::string> Relative =
        Slash == std::string_view::npos ? std::nullopt : ResolveInsideFolder(Rest.substr(Slash + 1));
    if (Folder.empty() || !Relative || Relative->empty()) {
      FinishSchemeRequest(Request, NotFound(Options));
      return;
    }
    auto* Read = new TFolderRead{WEBKIT_URI_SCHEME_REQUEST(g_object_ref(Request)), Folder, *Relative,
                                 ContentTypeOfFile(Folder + "/" + *Relative), Options.Range ? Options.Range : "",
                                 Options.Range != nullptr, Options.AllowedOrigin, {}};
    GTask* Task = g_task_new(nullptr, FCancellable, TFolderRead::Done, nullptr);
    g_task_set_task_data(Task, Read, TFolderRead::Free);
    g_task_run_in_thread(Task, TFolderRead::Open);
    g_object_unref(Task);
    return;
  }
  FinishSchemeRequest(Request, NotFound(Options));
}

void TWebKitEngine::ServeRelayRequest(void* MessagePointer, const std::string& Kind, const std::string& Rest) {
  auto* Message = static_cast<SoupServerMessage*>(MessagePointer);
  SoupMessageHeaders* RequestHeaders = soup_server_message_get_request_headers(Message);
  TAnswerOptions Options;
  Options.Range = soup_message_headers_get_one(RequestHeaders, "Range");
  if (const char* Origin = soup_message_headers_get_one(RequestHeaders, "Origin"))
    Options.AllowedOrigin = AllowedOrigin(Origin, TrustedPrefixes());
  Options.NoStore = true;
  if (Kind == "file") {
    const std::string HostUri = "file:///" + Rest;
    if (!FEvents || !FilterMatches(HostUri)) {
      FinishRelayMessage(Message, NotFound(Options));
      return;
    }
    TWebResourceResponse Response = FEvents->WVBrowser1WebResourceRequested(HostUri);
    FinishRelayMessage(Message, AnswerOf(Response, Options));
    return;
  }
  if (Kind == "host") {
    const size_t Slash = Rest.find('/');
    const std::string Host = Rest.substr(0, Slash);
    const std::string HostUri = "https://" + Rest;
    if (FEvents && FilterMatches(HostUri)) {
      TWebResourceResponse Response = FEvents->WVBrowser1WebResourceRequested(HostUri);
      FinishRelayMessage(Message, AnswerOf(Response, Options));
      return;
    }
    const std::string Folder = FolderForHost(Host);
    const std::optional<std::string> Relative =
        Slash == std::string::npos ? std::nullopt : ResolveInsideFolder(std::string_view(Rest).substr(Slash + 1));
    if (Folder.empty() || !Relative || Relative->empty()) {
      FinishRelayMessage(Message, NotFound(Options));
      return;
    }
    TOpenedFile Opened = OpenInsideFolder(Folder, *Relative);
    if (!Opened) {
      FinishRelayMessage(Message, Opened.Error == EACCES ? MakeAnswer(403, "Forbidden", "", nullptr, Options)
                                                         : NotFound(Options));
      return;
    }
    FinishRelayMessage(Message, MakeFileAnswer(200, "OK", ContentTypeOfFile(Folder + "/" + *Relative),
                                               std::move(Opened.Handle), Opened.Size, Options));
    return;
  }
  FinishRelayMessage(Message, NotFound(Options));
}

} // namespace Lanternfold
