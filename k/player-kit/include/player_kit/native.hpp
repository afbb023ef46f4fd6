#pragma once
// The native file dialog of the file jobs: open one existing file, or save one file under a
// default name. Shown through the desktop portal's file chooser on the session bus, so it
// looks like the desktop's own and works inside a sandbox.

#include <dbus/dbus.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace player_kit {

struct FileDialogRequest {
    /// Open one existing file, save one file, or pick one existing folder (a bundle).
    enum class Kind : std::uint8_t { Open, Save, Folder };
    Kind kind = Kind::Open;
    std::string title;                       // the product name
    std::string extension;                   // the one filter's only pattern, "*.{extension}"
    std::optional<std::string> default_name; // save only: "{product}.{extension}"
    std::string filter_name;                 // the filter's name; empty: the extension
};

/// What the file jobs show; a stand-in serves their tests.
class FileDialog {
public:
    virtual ~FileDialog() = default;
    /// Waits on the calling thread for as long as the user needs. The chosen path, none when
    /// the user cancelled, or the reason the dialog could not be shown (the job then fails).
    [[nodiscard]] virtual std::expected<std::optional<std::filesystem::path>, std::string>
    show(const FileDialogRequest& request) = 0;
};

/// The file chooser of the desktop portal. Only the portal's own Response for this request
/// is taken, so another program on the bus cannot answer in its place.
class PortalFileDialog final : public FileDialog {
public:
    std::expected<std::optional<std::filesystem::path>, std::string>
    show(const FileDialogRequest& request) override;
};

/// Reads the portal's Response signal: code 0 with a local file URI is a path, 1 is a cancel;
/// anything else is a failure.
[[nodiscard]] std::expected<std::optional<std::filesystem::path>, std::string>
read_file_chooser_response(DBusMessage* response);

/// What one message read while the dialog is open means: the answer when it is the portal's
/// Response (from `owner`, on `request_path`), a failure when the portal left the bus (the bus
/// reports `owner` as the old owner of its name), and nothing for any other message, which the
/// dialog passes over while it waits.
[[nodiscard]] std::optional<std::expected<std::optional<std::filesystem::path>, std::string>>
read_file_chooser_message(DBusMessage* message, const std::string& owner,
                          const std::string& request_path);

/// The local path of a "file://" URI, percent-decoded; none for other URIs, a host part, a
/// bad escape or an encoded zero byte.
[[nodiscard]] std::optional<std::filesystem::path> file_uri_path(std::string_view uri);

} // namespace player_kit
