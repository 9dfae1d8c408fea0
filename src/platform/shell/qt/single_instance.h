#pragma once
// One running copy per user: the first copy listens on a local socket only its user may open;
// a later copy hands over its arguments and working directory there and ends. Main thread.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalServer;

namespace morvo::platform::shell {

struct HandOver {
  std::vector<std::string> argv;
  std::string cwd;
};

// The socket's path for an application identifier: inside XDG_RUNTIME_DIR when there is one,
// else in the temporary folder with the user id in the name.
[[nodiscard]] QString single_instance_socket(const QString& identifier);

// Sends the hand-over to a running copy; true when one took it.
[[nodiscard]] bool hand_over_to_running_copy(const QString& socket, const HandOver& hand_over);

class SingleInstanceServer final : public QObject {
  Q_OBJECT

 public:
  using Callback = std::function<void(HandOver)>;
  SingleInstanceServer(QString socket, Callback on_second_instance);
  ~SingleInstanceServer() override;

  // Starts listening; an error text on failure (empty on success).
  [[nodiscard]] QString listen();

 private:
  void accept_connections();

  const QString socket_;
  Callback on_second_instance_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace morvo::platform::shell
