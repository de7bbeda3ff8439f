// The pages' menus: the four web.appMenu / web.trayMenu handlers, the entry builder and the menu images.
#include "bridge/ScriptMenus.h"

#include <cxxabi.h>
#include <sys/stat.h>

#include <cstdlib>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <type_traits>
#include <typeinfo>

#include "HostError.h"
#include "bridge/BridgeRequest.h"
#include "bridge/BridgeScripts.h"
#include "content/DiskFile.h"

namespace Lanternfold {

using nlohmann::json;

namespace {

constexpr std::string_view KDuplicates = "Duplicates not allowed";
constexpr std::string_view KTypecast = "Invalid class typecast";

// The answer texts of one menu's handlers.
struct TAnswerTexts {
  std::string_view Required;
  std::string_view InvalidFormat;
  std::string_view Created;
  std::string_view Updated;
};
constexpr TAnswerTexts KAppTexts{"Menu items are required", "Invalid menu items format", "Menu created successfully",
                                 "Menu updated successfully"};
constexpr TAnswerTexts KTrayTexts{"Tray menu items are required", "Invalid tray menu items format",
                                  "Tray menu created successfully", "Tray menu updated successfully"};

std::string_view BoolText(bool Value) { return Value ? "True" : "False"; }

std::string Backslashed(std::string Path) {
  for (char& C : Path)
    if (C == '/') C = '\\';
  return Path;
}

bool IsRegularFile(const std::string& Path) {
  struct stat Info {};
  return ::stat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}

// The class of an error as a trace names it.
std::string ErrorClass(const std::exception& Error) {
  const char* Mangled = typeid(Error).name();
  int Status = 0;
  std::unique_ptr<char, decltype(&std::free)> Name(abi::__cxa_demangle(Mangled, nullptr, nullptr, &Status), &std::free);
  return Status == 0 && Name ? std::string(Name.get()) : std::string(Mangled);
}

// The items member as text. A string is the JSON text itself; numbers and truth values read as their JSON
// text (which then is no array); absent or null is empty. An array or object is no text: reading it raises the
// JSON library's conversion error, which the page receives as the failure text.
std::string ItemsText(const json& Request) {
  if (!Request.is_object()) return {};
  const auto Found = Request.find("items");
  if (Found == Request.end() || Found->is_null()) return {};
  if (Found->is_number() || Found->is_boolean()) return Found->dump();
  return Found->get<std::string>();
}

// The id of an item description: -1 when absent or null; an integer (or a string holding one) that fits in
// an int; anything else ends the build.
int ReadId(const json& Description) {
  const auto Found = Description.find("id");
  if (Found == Description.end() || Found->is_null()) return -1;
  std::optional<long long> Value;
  if (Found->is_number_integer()) {
    if (Found->is_number_unsigned())
      Value = Found->get<uint64_t>() <= uint64_t(std::numeric_limits<int>::max())
                  ? std::optional<long long>(static_cast<long long>(Found->get<uint64_t>()))
                  : std::nullopt;
    else
      Value = Found->get<long long>();
  } else if (Found->is_number_float()) {
    const double Number = Found->get<double>();
    if (Number == static_cast<double>(static_cast<long long>(Number)) && Number > -3e9 && Number < 3e9)
      Value = static_cast<long long>(Number);
  } else if (Found->is_string()) {
    const std::string& Text = Found->get_ref<const std::string&>();
    char* End = nullptr;
    errno = 0;
    const long long Parsed = std::strtoll(Text.c_str(), &End, 10);
    if (!Text.empty() && End == Text.c_str() + Text.size() && errno == 0) Value = Parsed;
  }
  if (!Value || *Value < std::numeric_limits<int>::min() || *Value > std::numeric_limits<int>::max())
    throw EHostError("Invalid menu item id: " + Found->dump());
  return static_cast<int>(*Value);
}

// A member that counts only when it is a JSON truth value.
std::optional<bool> OptionalTruth(const json& Description, std::string_view Name) {
  const auto Found = Description.find(Name);
  if (Found == Description.end() || !Found->is_boolean()) return std::nullopt;
  return Found->get<bool>();
}

std::vector<TScriptMenuItem>& ChildrenAt(TScriptMenu& Menu, const std::vector<size_t>& Path) {
  std::vector<TScriptMenuItem>* Level = &Menu.Items;
  for (const size_t Index : Path) Level = &(*Level)[Index].Items;
  return *Level;
}

TScriptMenuItem& ItemAt(TScriptMenu& Menu, const std::vector<size_t>& Path) {
  std::vector<TScriptMenuItem>* Level = &Menu.Items;
  TScriptMenuItem* Item = nullptr;
  for (const size_t Index : Path) {
    Item = &(*Level)[Index];
    Level = &Item->Items;
  }
  return *Item;
}

TScriptMenuItem SeparatorItem() {
  TScriptMenuItem Item;
  Item.Separator = true;
  Item.Caption = "-";
  return Item;
}

} // namespace

TScriptMenus::TScriptMenus(const TContentStore& Content, std::string ProgramFolder, ITrayIcon& Tray,
                           std::function<void(const TMenu&)> ShowMenuBar, std::function<bool()> TrayIconEnabled)
    : FContent(Content), FProgramFolder(std::move(ProgramFolder)), FTray(Tray), FShowMenuBar(std::move(ShowMenuBar)),
      FTrayIconEnabled(std::move(TrayIconEnabled)) {}

template <typename... TParts>
void TScriptMenus::Memo(const TParts&... Parts) const {
  if (!FMemo) return;
  std::string Line;
  const auto Append = [&Line](const auto& Part) {
    if constexpr (std::is_arithmetic_v<std::decay_t<decltype(Part)>>)
      Line += std::to_string(Part);
    else
      Line += Part;
  };
  (Append(Parts), ...);
  FMemo(Line);
}

template <typename TWork>
void TScriptMenus::ChangeMenu(TMenuKind Kind, TWork&& Work) {
  try {
    Work();
  } catch (...) {
    Publish(Kind);
    throw;
  }
  Publish(Kind);
}

// ---------------------------------------------------------------- handlers

namespace {

// The frame of the four handlers: no callbackId, no answer and no change; Work returns the success answer's
// text, and any error it raises is answered as false with the error's text.
template <typename TWork>
std::string HandleMenuRequest(const json& Request, TWork&& Work) noexcept {
  try {
    const std::string CallbackId = RequestText(Request, "callbackId");
    if (CallbackId.empty()) return {};
    const auto Reply = [&CallbackId](bool Success, std::string_view Text) {
      return AnswerScript(CallbackId, {ScriptBool(Success), ScriptString(Text)});
    };
    try {
      return Work(Reply);
    } catch (const std::exception& Error) {
      return Reply(false, Error.what());
    }
  } catch (...) {
    return {};
  }
}

} // namespace

std::string TScriptMenus::CreateAppMenu(const json& Request) {
  return HandleMenuRequest(Request, [&](const auto& Reply) {
    const std::string Text = ItemsText(Request);
    if (Text.empty()) return Reply(false, KAppTexts.Required);
    // A page builds the menu bar once; afterwards it can only update it.
    if (!FAppMenu.Items.empty()) return Reply(true, "Menu already exists");
    const json Entries = json::parse(Text, nullptr, /*allow_exceptions=*/false);
    if (Entries.is_discarded()) return Reply(false, KAppTexts.InvalidFormat);
    if (!Entries.is_array()) throw EHostError(std::string(KTypecast));
    if (!FMenuBarHasImages) {
      FMenuBarHasImages = true;
      Memo("[MENU] Assigned FAppMenuImageList to AppMainMenu BEFORE loading images");
    }
    // Entries built before an error stay, and the window shows them.
    ChangeMenu(TMenuKind::App, [&] {
      for (const json& Entry : Entries) {
        if (!Entry.is_object()) throw EHostError(std::string(KTypecast));
        BuildEntry(TMenuKind::App, {}, Entry);
      }
    });
    return Reply(true, KAppTexts.Created);
  });
}

std::string TScriptMenus::CreateTrayMenu(const json& Request) {
  return HandleMenuRequest(Request, [&](const auto& Reply) {
    const std::string Text = ItemsText(Request);
    if (Text.empty()) return Reply(false, KTrayTexts.Required);
    // The tray menu is built from scratch on every call, so a failed call leaves it empty or partly built.
    bool ValidJson = true;
    ChangeMenu(TMenuKind::Tray, [&] {
      FTrayMenu = {};
      const json Entries = json::parse(Text, nullptr, /*allow_exceptions=*/false);
      ValidJson = !Entries.is_discarded();
      if (!ValidJson) return;
      if (!Entries.is_array()) throw EHostError(std::string(KTypecast));
      for (const json& Entry : Entries) {
        if (!Entry.is_object()) throw EHostError(std::string(KTypecast));
        BuildEntry(TMenuKind::Tray, {}, Entry);
      }
    });
    return ValidJson ? Reply(true, KTrayTexts.Created) : Reply(false, KTrayTexts.InvalidFormat);
  });
}

std::string TScriptMenus::UpdateAppMenu(const json& Request) { return UpdateMenu(TMenuKind::App, Request); }

std::string TScriptMenus::UpdateTrayMenu(const json& Request) { return UpdateMenu(TMenuKind::Tray, Request); }

std::string TScriptMenus::UpdateMenu(TMenuKind Kind, const json& Request) {
  const TAnswerTexts& Texts = Kind == TMenuKind::App ? KAppTexts : KTrayTexts;
  return HandleMenuRequest(Request, [&](const auto& Reply) {
    const std::string Text = ItemsText(Request);
    if (Text.empty()) return Reply(false, Texts.Required);
    const json Entries = json::parse(Text, nullptr, /*allow_exceptions=*/false);
    if (Entries.is_discarded()) return Reply(false, Texts.InvalidFormat);
    ChangeMenu(Kind, [&] { UpdateEntries(Kind, Entries); });
    return Reply(true, Texts.Updated);
  });
}

TBridgeRoutes TScriptMenus::Routes() {
  return {
      {"web.appMenu.createMenu", [this](const TBridgeCall& C) { return CreateAppMenu(C.Request); }},
      {"web.appMenu.updateMenu", [this](const TBridgeCall& C) { return UpdateAppMenu(C.Request); }},
      {"web.trayMenu.createMenu",
       [this](const TBridgeCall& C) {
         // The icon shows before its menu is built, so the page's menu has an icon to open from.
         FTray.SetVisible(true);
         return CreateTrayMenu(C.Request);
       }},
      {"web.trayMenu.updateMenu", [this](const TBridgeCall& C) { return UpdateTrayMenu(C.Request); }},
  };
}

// ---------------------------------------------------------------- building

void TScriptMenus::BuildEntry(TMenuKind Kind, const std::vector<size_t>& ParentPath, const json& Description) {
  TScriptMenu& Target = Menu(Kind);
  if (OptionalTruth(Description, "separator").value_or(false)) {
    ChildrenAt(Target, ParentPath).push_back(SeparatorItem());
    return;
  }
  const int Id = ReadId(Description);
  const std::string Caption = RequestText(Description, "caption");
  if (Caption == "-") {
    // A separator is never registered under an id.
    ChildrenAt(Target, ParentPath).push_back(SeparatorItem());
    return;
  }
  if (Id == -1 || Caption.empty()) return; // skipped with its children

  TScriptMenuItem Item;
  Item.Id = Id;
  Item.Caption = Caption;
  Item.Enabled = OptionalTruth(Description, "enabled").value_or(true);
  const std::string Image = RequestText(Description, "image");
  if (!Image.empty()) SetItemImage(Kind, Item, Image);

  std::vector<TScriptMenuItem>& Siblings = ChildrenAt(Target, ParentPath);
  Siblings.push_back(std::move(Item));
  std::vector<size_t> Path = ParentPath;
  Path.push_back(Siblings.size() - 1);
  // The item stays in the menu even when its id is taken; the error then ends the whole build.
  if (!Target.Ids.emplace(Id, Path).second) throw EHostError(std::string(KDuplicates));

  const auto Children = Description.find("items");
  if (Children == Description.end() || !Children->is_array() || Children->empty()) return;
  // Each level is one submenu on screen and one level of recursion here and in the backends.
  if (Path.size() >= KMaxMenuDepth)
    throw EHostError("Menus can be nested at most " + std::to_string(KMaxMenuDepth) + " levels deep");
  for (const json& Child : *Children) {
    if (!Child.is_object()) throw EHostError(std::string(KTypecast));
    BuildEntry(Kind, Path, Child);
  }
}

void TScriptMenus::UpdateEntries(TMenuKind Kind, const json& Entries) {
  if (!Entries.is_array()) throw EHostError(std::string(KTypecast));
  TScriptMenu& Target = Menu(Kind);
  for (const json& Entry : Entries) {
    if (!Entry.is_object()) throw EHostError(std::string(KTypecast));
    const int Id = ReadId(Entry);
    if (Id == -1) continue;
    const auto Known = Target.Ids.find(Id);
    if (Known == Target.Ids.end()) {
      BuildEntry(Kind, {}, Entry);
      continue;
    }
    // A known item changes its caption, state and image; its children and kind stay.
    TScriptMenuItem& Item = ItemAt(Target, Known->second);
    const std::string Caption = RequestText(Entry, "caption");
    if (!Caption.empty()) Item.Caption = Caption;
    if (const auto Enabled = OptionalTruth(Entry, "enabled")) Item.Enabled = *Enabled;
    const std::string Image = RequestText(Entry, "image");
    if (!Image.empty()) SetItemImage(Kind, Item, Image);
  }
}

void TScriptMenus::SetItemImage(TMenuKind Kind, TScriptMenuItem& Item, const std::string& ImagePath) {
  Item.ImageIndex = LoadImageIntoCollection(ImagePath);
  if (Kind != TMenuKind::App) return;
  Memo("[MENU] MenuItem \"", Item.Caption, "\" assigned ImageIndex=", Item.ImageIndex);
  Memo("  Menu.Images=", BoolText(FMenuBarHasImages), " FImageCollection.Count=", FImages.size());
  if (FMenuBarHasImages) Memo("  AppMainMenu.Images.Count=", FImages.size());
}

void TScriptMenus::Publish(TMenuKind Kind) {
  if (Kind == TMenuKind::App) {
    if (FShowMenuBar) FShowMenuBar(MenuBar());
  } else if (ShowsTrayMenu()) {
    FTray.SetMenu(TrayMenu());
  }
}

TMenu TScriptMenus::ToMenu(const std::vector<TScriptMenuItem>& Items) const {
  TMenu Out;
  Out.reserve(Items.size());
  for (const TScriptMenuItem& Item : Items) {
    if (Item.Separator) {
      Out.push_back(MenuSeparator());
      continue;
    }
    TMenuEntry Entry;
    Entry.Id = Item.Id;
    Entry.Caption = Item.Caption;
    Entry.Enabled = Item.Enabled;
    if (Item.ImageIndex >= 0 && static_cast<size_t>(Item.ImageIndex) < FImages.size())
      Entry.Image = FImages[static_cast<size_t>(Item.ImageIndex)].Bytes;
    Entry.Items = ToMenu(Item.Items);
    Out.push_back(std::move(Entry));
  }
  return Out;
}

// ---------------------------------------------------------------- images

bool TScriptMenus::ImageExistsInVFS(std::string_view Path) const {
  // The forms a page's path may be packaged under: archives made on other systems keep "\" separators, and
  // packaged names never start with a separator.
  const auto Try = [this](const std::string& Form, std::string_view Label) {
    const bool Hit = FContent.FindBinaryFile(Form).Found();
    Memo("[IMG] ImageExistsInVFS: \"", Form, "\"", Label, BoolText(Hit));
    return Hit;
  };
  const std::string Given(Path);
  if (Try(Given, " - direct lookup=")) return true;
  if (Try(Backslashed(Given), " - normalized lookup=")) return true;
  if (Given.empty() || Given.front() != '/') return false;
  const std::string Trimmed = Given.substr(1);
  return Try(Trimmed, " - without leading slash=") || Try(Backslashed(Trimmed), " - normalized without leading slash=");
}

std::string TScriptMenus::ResolveImagePath(const std::string& Path) const {
  Memo("[IMG] ResolveImagePath: START - ImagePath=\"", Path, "\"");
  if (ImageExistsInVFS(Path)) {
    std::string Form = Path;
    if (!FContent.FindBinaryFile(Form)) Form = Backslashed(Path);
    if (!FContent.FindBinaryFile(Form) && !Path.empty() && Path.front() == '/') {
      Form = Path.substr(1);
      if (!FContent.FindBinaryFile(Form)) Form = Backslashed(Form);
    }
    Memo("[IMG] ResolveImagePath: Found in VFS, returning \"", Form, "\"");
    return Form;
  }
  const std::string OnDisk = FProgramFolder + Path;
  Memo("[IMG] ResolveImagePath: Checking filesystem - \"", OnDisk, "\"");
  if (IsRegularFile(OnDisk)) {
    Memo("[IMG] ResolveImagePath: Found on filesystem, returning \"", OnDisk, "\"");
    return OnDisk;
  }
  Memo("[IMG] ResolveImagePath: Using absolute path, returning \"", Path, "\"");
  return Path;
}

int TScriptMenus::LoadImageFromVFSToCollection(const std::string& Path) {
  constexpr std::string_view Op = "[IMG] LoadImageFromVFSToCollection: ";
  Memo(Op, "START - VFSPath=\"", Path, "\"");
  int Index = -1;
  try {
    const TVfsFile Content = FContent.GetMemoryFileContent(Path);
    // The length of the file's value in the store's name/value form (Base64 lines for a binary file).
    Memo(Op, "GetMemoryFileContent returned ", Content.IsBinary() ? Base64TextLength(Content.Size()) : Content.Size(),
         " bytes");
    if (!Content) {
      Memo(Op, "Content is empty, EXIT");
      return -1;
    }
    // Packaged text files are never images.
    TVfsFile Binary = FContent.FindBinaryFile(Path);
    if (!Binary) Binary = FContent.FindBinaryFile(Backslashed(Path));
    if (!Binary) {
      Memo(Op, "NOT in FBinaryFiles, EXIT");
      return -1;
    }
    Memo(Op, "Found in FBinaryFiles, decoding Base64");
    std::string Bytes(Binary.Text());
    Memo(Op, "Decoded to ", Bytes.size(), " bytes");
    Memo(Op, "Adding to ImageCollection with name \"", Path, "\"");
    FImages.push_back({Path, std::move(Bytes)});
    Index = static_cast<int>(FImages.size()) - 1;
    Memo(Op, "Added to collection, new Count=", FImages.size(), ", Result=", Index);
    // The collection and the menus' image list are one list here, so the list had Index entries before.
    Memo(Op, "  FAppMenuImageList.Count=", Index);
    Memo(Op, "Added TVirtualImageListItem with CollectionName=\"", Path,
         "\", VirtualImageList.Images.Count=", FImages.size());
    Memo(Op, "Stream added to FImageStreams for Index=", Index);
  } catch (const std::exception& Error) {
    Memo(Op, "EXCEPTION - ", ErrorClass(Error), ": ", Error.what());
  }
  Memo(Op, "END - Result=", Index);
  return Index;
}

int TScriptMenus::LoadImageFile(const std::string& Path) {
  TOpenedFile File = OpenRegularFile(Path);
  if (!File) throw EHostError("Cannot open " + Path + ": " + File.Failure);
  // Menu images are icons; a file this large is no menu image and would only hold memory for the window's life.
  if (File.Size > KMaxImageFileSize) throw EHostError("Image file too large: " + Path);
  if (File.Size == 0) throw EHostError("Image file is empty: " + Path);
  std::string Bytes(static_cast<size_t>(File.Size), '\0');
  std::string Failure;
  if (!ReadRange(File.Handle.Get(), 0,
                 std::span<uint8_t>(reinterpret_cast<uint8_t*>(Bytes.data()), Bytes.size()), Failure))
    throw EHostError("Cannot read " + Path + ": " + Failure);
  FImages.push_back({Path, std::move(Bytes)});
  return static_cast<int>(FImages.size()) - 1;
}

int TScriptMenus::LoadImageIntoCollection(const std::string& Path) {
  constexpr std::string_view Op = "[IMG] LoadImageIntoCollection: ";
  Memo(Op, "START - ImagePath=\"", Path, "\"");
  if (Path.empty()) {
    Memo(Op, "ImagePath is empty, EXIT");
    return -1;
  }
  // An image loaded once is shared by every item that names the same path.
  if (const auto Cached = FImageIndexMap.find(Path); Cached != FImageIndexMap.end()) {
    Memo(Op, "Already cached - Index=", Cached->second);
    return Cached->second;
  }
  int Index = -1;
  try {
    const std::string Resolved = ResolveImagePath(Path);
    Memo(Op, "ResolvedPath=\"", Resolved, "\"");
    if (ImageExistsInVFS(Resolved)) {
      Memo(Op, "Found in VFS, calling LoadImageFromVFSToCollection");
      Index = LoadImageFromVFSToCollection(Resolved);
      Memo(Op, "LoadImageFromVFSToCollection returned Index=", Index);
    } else if (Resolved.starts_with('/') && IsRegularFile(Resolved)) {
      // Only full paths: a relative path not found beside the program would otherwise be looked up in whatever
      // folder the program was started from.
      Memo(Op, "Found on filesystem, loading from file");
      Index = LoadImageFile(Resolved);
      Memo(Op, "Loaded from filesystem, Index=", Index);
    } else {
      Memo(Op, "NOT FOUND - not in VFS and not in filesystem");
    }
    if (Index >= 0) {
      FImageIndexMap.emplace(Path, Index);
      Memo(Op, "Cached Index=", Index, " for \"", Path, "\"");
    }
  } catch (const std::exception& Error) {
    Memo(Op, "EXCEPTION - ", ErrorClass(Error), ": ", Error.what());
    Index = -1;
  }
  Memo(Op, "END - Result=", Index);
  return Index;
}

} // namespace Lanternfold
