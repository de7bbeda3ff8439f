/*
 * Reads a packed executable without running it and turns what it carries into a printed report.
 * InspectPackage checks the file is ELF, reads its resource table for the enciphered settings and
 * the icon, deciphers and pretty-prints the settings, lists the zip archive that follows the
 * image, and collects ".webex" files below the executable's folder. Problems with the settings,
 * icon or archive are recorded in TPackageInfo fields rather than thrown, so the rest of the
 * report still appears. FormatPackageInfo then picks each section's wording from which of those
 * fields are set.
 */
#include "content/PackedExecutableInfo.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include <zip.h>

#include <nlohmann/json.hpp>

#include "HostError.h"
#include "TextUtils.h"
#include "content/ExeResources.h"
#include "content/HTMLEncryption.h"
#include "content/OverlayJar.h"
#include "content/PackageFiles.h"
#include "content/ResourceTable.h"
#include "settings/PathUtils.h"

namespace Lanternfold {

namespace fs = std::filesystem;

namespace {

// An unknown code is shown by number, so 99 becomes "method 99" and the listing never fails on an
// unfamiliar method.
std::string MethodName(int32_t Method) {
  switch (Method) {
  case ZIP_CM_STORE: return "store";
  case ZIP_CM_DEFLATE: return "deflate";
  case ZIP_CM_BZIP2: return "bzip2";
  case ZIP_CM_LZMA: return "lzma";
  case ZIP_CM_XZ: return "xz";
  default: return "method " + std::to_string(Method);
  }
}

// The zip source covers only the overlay's byte range, so libzip sees those bytes as a standalone
// archive. Open failures go into ArchiveProblem instead of throwing.
void ReadArchiveListing(const std::string& ExePath, TPackageInfo& Info) {
  zip_error_t Error;
  zip_error_init(&Error);
  zip_source_t* Source = zip_source_file_create(ExePath.c_str(), Info.ArchiveOffset,
                                                static_cast<zip_int64_t>(Info.ArchiveSize), &Error);
  if (!Source) {
    Info.ArchiveProblem = zip_error_strerror(&Error);
    zip_error_fini(&Error);
    return;
  }
  // When the open fails, libzip leaves the source with the caller, hence the explicit
  // zip_source_free. When it succeeds, the archive owns the source.
  TZipHandle Archive(zip_open_from_source(Source, ZIP_RDONLY, &Error));
  if (!Archive) {
    Info.ArchiveProblem = std::string("not a zip archive: ") + zip_error_strerror(&Error);
    zip_source_free(Source);
    zip_error_fini(&Error);
    return;
  }
  zip_error_fini(&Error);
  const zip_int64_t Count = zip_get_num_entries(Archive.get(), 0);
  for (zip_int64_t Index = 0; Index < Count; ++Index) {
    zip_stat_t Stat;
    // An entry that cannot be stat'ed is skipped, so Entries can be shorter than Count.
    if (zip_stat_index(Archive.get(), static_cast<zip_uint64_t>(Index), 0, &Stat) != 0) continue;
    TArchiveEntryInfo Entry;
    // Fields libzip did not mark valid fall back to an empty name, zero sizes and a "?" method.
    Entry.Name = (Stat.valid & ZIP_STAT_NAME) && Stat.name ? Stat.name : "";
    Entry.Size = (Stat.valid & ZIP_STAT_SIZE) ? Stat.size : 0;
    Entry.CompressedSize = (Stat.valid & ZIP_STAT_COMP_SIZE) ? Stat.comp_size : 0;
    Entry.Method = (Stat.valid & ZIP_STAT_COMP_METHOD) ? MethodName(Stat.comp_method) : "?";
    Info.Entries.push_back(std::move(Entry));
  }
}

} // namespace

TPackageInfo InspectPackage(const std::string& ExePath, bool ShowKey) {
  CheckReadableFile(ExePath, "");
  TPackageInfo Info;

  // Checked before the resources are read, so a non-ELF file gets a message that names this
  // reason.
  if (!StartsWithElfMagic(ExePath)) throw EHostError(ExePath + " is not a packed executable: not an ELF image");
  const TResourceTable Resources = ReadPackedResources(ExePath);
  const std::vector<uint8_t>* Settings = Resources.Find(RT_RCDATA, KSettingsResourceName);
  // An icon that is present but neither PNG nor ICO leaves Icon empty and sets IconUnreadable. The
  // report then gives its byte count.
  if (const std::vector<uint8_t>* Icon = Resources.Find(RT_RCDATA, AppIconResourceName)) {
    Info.IconBytes = Icon->size();
    Info.Icon = ReadIconInfo(*Icon);
    Info.IconUnreadable = !Info.Icon;
  }
  try {
    const std::vector<uint8_t> Plain = THTMLEncryption::DecryptBytes(*Settings, THTMLEncryption::GetPassword());
    std::string Text(Plain.begin(), Plain.end());
    // Deciphered bytes that are not valid UTF-8 are reported as a problem rather than shown.
    if (!IsValidUtf8(Text)) {
      Info.SettingsProblem = "the SETTINGS resource does not decipher to text";
    } else {
      try {
        nlohmann::ordered_json Document = nlohmann::ordered_json::parse(Text);
        // The content key deciphers the packed files; it is shown only on request.
        if (!ShowKey && Document.is_object() && Document["project"].is_object() &&
            Document["project"].contains("contentHash")) {
          auto& Key = Document["project"]["contentHash"];
          // An empty string key stays visible because there is nothing to hide. Any other value,
          // including a non-string, is replaced and KeyHidden is set.
          if (!(Key.is_string() && Key.get<std::string>().empty())) {
            Key = "(hidden; --show-key shows it)";
            Info.KeyHidden = true;
          }
        }
        // ordered_json keeps the document's key order; dump(4) indents by four spaces.
        Info.SettingsText = Document.dump(4);
      } catch (const nlohmann::json::exception&) {
        // Reached for valid UTF-8 that does not parse as JSON.
        Info.SettingsText = Text; // not JSON: shown as it is
      }
    }
  } catch (const EHostError& E) {
    // Only EHostError from deciphering is caught here, and SettingsText stays empty.
    Info.SettingsProblem = std::string("the SETTINGS resource cannot be deciphered: ") + E.what();
  }

  const TOverlayInfo Overlay = LocateOverlay(ExePath);
  // Bytes after the end of the ELF image are taken as the archive.
  if (Overlay.HasOverlay()) {
    Info.HasArchive = true;
    Info.ArchiveOffset = Overlay.EndOfImage;
    Info.ArchiveSize = Overlay.OverlaySize();
    ReadArchiveListing(ExePath, Info);
  }

  const fs::path Folder = fs::path(TPathUtils::FullHostPath(ExePath)).parent_path();
  std::error_code Error;
  // The whole tree below the folder is scanned, not only files a build listed. Denied folders are
  // skipped, and any other error ends the scan early without failing.
  for (auto It = fs::recursive_directory_iterator(Folder, fs::directory_options::skip_permission_denied, Error);
       !Error && It != fs::recursive_directory_iterator(); It.increment(Error)) {
    if (It->is_regular_file(Error) && EndsText(KExternalSuffix, It->path().filename().string()))
      Info.ExternalFiles.push_back(It->path().lexically_relative(Folder).string());
  }
  // Sorted so the report's order does not depend on directory order.
  std::sort(Info.ExternalFiles.begin(), Info.ExternalFiles.end());
  return Info;
}

std::string FormatPackageInfo(const TPackageInfo& Info) {
  std::string Out = "Settings:\n";
  if (Info.SettingsText) {
    Out += *Info.SettingsText;
    // Keeps a line break before the next section when the settings text lacks one.
    if (!Out.ends_with('\n')) Out += '\n';
  } else {
    Out += "  (" + Info.SettingsProblem + ")\n";
  }

  Out += "\nIcon: ";
  if (Info.Icon) {
    Out += Info.Icon->Format == TIconFormat::Png ? "PNG" : "ICO";
    // Sizes are joined as " 16x16, 32x32".
    for (size_t Index = 0; Index < Info.Icon->Sizes.size(); ++Index)
      Out += (Index == 0 ? " " : ", ") + std::to_string(Info.Icon->Sizes[Index].Width) + "x" +
             std::to_string(Info.Icon->Sizes[Index].Height);
    Out += ", " + std::to_string(Info.IconBytes) + " bytes (" + std::string(AppIconResourceName) + ")\n";
  } else if (Info.IconUnreadable) {
    Out += std::to_string(Info.IconBytes) + " bytes that are neither PNG nor ICO (" +
           std::string(AppIconResourceName) + ")\n";
  } else {
    Out += "none\n";
  }

  Out += "\n";
  if (!Info.HasArchive) {
    Out += "Archive: none\n";
  } else if (!Info.ArchiveProblem.empty()) {
    Out += "Archive: " + std::to_string(Info.ArchiveSize) + " bytes at offset " + std::to_string(Info.ArchiveOffset) +
           ", " + Info.ArchiveProblem + "\n";
  } else {
    Out += "Archive: " + std::to_string(Info.Entries.size()) + " entries, " + std::to_string(Info.ArchiveSize) +
           " bytes at offset " + std::to_string(Info.ArchiveOffset) + "\n";
    // The fixed columns take about 39 characters, so 96 is enough. The name is appended
    // separately, so snprintf never truncates a long name.
    char Line[96];
    std::snprintf(Line, sizeof Line, "  %12s %12s  %-8s  %s\n", "size", "compressed", "method", "name");
    Out += Line;
    for (const TArchiveEntryInfo& Entry : Info.Entries) {
      std::snprintf(Line, sizeof Line, "  %12llu %12llu  %-8s  ", static_cast<unsigned long long>(Entry.Size),
                    static_cast<unsigned long long>(Entry.CompressedSize), Entry.Method.c_str());
      Out += Line + Entry.Name + "\n";
    }
  }

  Out += "\nExternal files: " + std::to_string(Info.ExternalFiles.size()) + "\n";
  for (const std::string& Name : Info.ExternalFiles) Out += "  " + Name + "\n";
  return Out;
}

} // namespace Lanternfold
