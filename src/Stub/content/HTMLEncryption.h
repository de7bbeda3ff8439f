#pragma once
// The enciphered-file format shared by packaged ".wtex" entries, external ".webex" files and the SETTINGS
// resource: 8 random bytes of initialisation value, then AES-256 ciphertext exactly as long as the plaintext
// (cipher block chaining over whole blocks, 8-bit cipher feedback for the tail), keyed by the SHA-256 digest
// of the password's UTF-8 bytes.
#include <cstdint>
#include <istream>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace Lanternfold {

class TResourceTable;

class THTMLEncryption {
public:
  // The settings password, unscrambled from the WEBVIEW2LOADER_VER resource of the running program.
  static std::string GetPassword();

  // Stream forms: read from the input's current position to its end, write at the output's position.
  // Null streams, an empty password and (deciphering) fewer than 8 bytes fail with the product's messages.
  void DecryptStream(std::istream* InputStream, std::ostream* OutputStream, const std::string& Password);
  void EncryptStream(std::istream* InputStream, std::ostream* OutputStream, const std::string& Password);
  void DecryptFile(const std::string& SourceFile, const std::string& DestFile, const std::string& Password);
  void EncryptFile(const std::string& SourceFile, const std::string& DestFile, const std::string& Password);

  // In-memory forms used by the content store and the settings loader (no stream copies).
  static std::vector<uint8_t> DecryptBytes(std::span<const uint8_t> Data, const std::string& Password);
  static std::vector<uint8_t> EncryptBytes(std::span<const uint8_t> Data, const std::string& Password);
};

// Scrambles a password into the 76-byte form kept in the WEBVIEW2LOADER_VER resource, and back.
std::vector<uint8_t> ScramblePassword(const std::u16string& Password);
std::u16string UnscramblePassword(std::span<const uint8_t> Scrambled);
// Adds the host's built-in WEBVIEW2LOADER_VER resource to a table.
void AddSettingsPasswordResource(TResourceTable& Table);

} // namespace Lanternfold
