/*
 * Checks a package held in memory against its signature, writes those same bytes to a sibling file
 * and renames that over the program. Nothing touches the disk until the signature holds.
 */
#include "platform/shell/update_install.h"

#include <fstream>
#include <system_error>

#include "platform/shell/minisign.h"

namespace morvo::platform::shell {

std::string install_verified_update(const std::filesystem::path& target,
                                    std::span<const std::uint8_t> package,
                                    std::string_view signature, std::string_view public_key) {
  if (verify_minisign(package, signature, public_key) != SignatureError::None) {
    return std::string(kSignatureFailedText);
  }
  // Staying in the target's directory lets the rename replace the name in one step instead of
  // copying between file systems.
  std::filesystem::path temp = target;
  temp += ".update";
  std::error_code ec;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(package.data()), std::streamsize(package.size()));
    // Pushes buffered bytes out so that a full disk shows in the stream state tested next.
    out.flush();
    if (!out) {
      std::filesystem::remove(temp, ec);
      return "the update could not be written next to the program";
    }
  }
  using std::filesystem::perms;
  std::filesystem::permissions(temp,
                               perms::owner_all | perms::group_read | perms::group_exec |
                                   perms::others_read | perms::others_exec,
                               ec);
  if (!ec) std::filesystem::rename(temp, target, ec);
  if (ec) {
    // A separate code keeps the cleanup from overwriting the error that the message below reports.
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return "the update could not replace the program: " + ec.message();
  }
  return {};
}

}  // namespace morvo::platform::shell
