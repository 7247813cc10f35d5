#pragma once
#include <mutex>
#include <vector>

#include "Common/FlexVector.h"
#include "Common/StringRef.h"

namespace kyv {

class iEventSource;

// Mix-in base of objects that receive the notifications of event sources;
// the counterpart of iEventSource, with the same locking rules.
class iEventHandler {
public:
  iEventHandler() = default;
  virtual ~iEventHandler();

  iEventHandler(const iEventHandler&) = delete;
  iEventHandler& operator=(const iEventHandler&) = delete;

  // Called by the owner of a connected source, on the notifying thread.
  virtual void OnEvent(StringRef message) = 0;

  // Connects source (both sides); a source already connected is not added
  // twice.
  void AddSource(iEventSource* source);

  // Breaks the connection with source on both sides; nothing when the two
  // are not connected.
  void Disconnect(iEventSource* source);

  // A snapshot of the connected sources, in the order of connection.
  std::vector<iEventSource*> GetSources() const;

private:
  FlexVector<iEventSource*, 4> m_sources;
  mutable std::mutex m_mutex;
};

}  // namespace kyv
