#pragma once
#include <mutex>
#include <vector>

#include "Common/FlexVector.h"
#include "Common/StringRef.h"

namespace kyv {

class iEventHandler;

// Mix-in base of objects that notify handlers by a text message. Connections
// are many-to-many and recorded on both sides; destroying either side
// disconnects it from all its peers, so no side keeps a dangling pointer.
//
// Each object's peer list is guarded by its own mutex, and no object calls a
// peer while it holds its mutex, so connecting and disconnecting never hold
// two mutexes and cannot deadlock. An object must not be connected or
// notified by other threads while it is being destroyed.
class iEventSource {
public:
  iEventSource() = default;
  virtual ~iEventSource();

  iEventSource(const iEventSource&) = delete;
  iEventSource& operator=(const iEventSource&) = delete;

  // Connects handler (both sides); a handler already connected is not added
  // twice.
  void AddHandler(iEventHandler* handler);

  // Breaks the connection with handler on both sides; nothing when the two
  // are not connected.
  void Disconnect(iEventHandler* handler);

  // A snapshot of the connected handlers, in the order of connection.
  std::vector<iEventHandler*> GetHandlers() const;

protected:
  // Calls OnEvent of every handler connected when the call starts, on the
  // calling thread and without the mutex held. A handler must stay alive
  // until the notification has ended.
  void NotifyHandlers(StringRef message);

private:
  FlexVector<iEventHandler*, 4> m_handlers;
  mutable std::mutex m_mutex;
};

}  // namespace kyv
