#include "Common/EventSource.h"

#include "Common/EventHandler.h"
#include "Common/PeerList.h"

namespace kyv {

iEventSource::~iEventSource() {
  // Each peer's Disconnect calls back here and finds itself already gone.
  while (!m_handlers.IsEmpty()) {
    iEventHandler* handler = m_handlers.Back();
    m_handlers.PopBack();
    handler->Disconnect(this);
  }
}

void iEventSource::AddHandler(iEventHandler* handler) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (detail::ListsPeer(m_handlers, handler)) return;
    m_handlers.PushBack(handler);
  }
  handler->AddSource(this);
}

void iEventSource::Disconnect(iEventHandler* handler) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!detail::RemovePeer(m_handlers, handler)) return;
  }
  handler->Disconnect(this);
}

std::vector<iEventHandler*> iEventSource::GetHandlers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::vector<iEventHandler*>(m_handlers.begin(), m_handlers.end());
}

void iEventSource::NotifyHandlers(StringRef message) {
  for (iEventHandler* handler : GetHandlers()) handler->OnEvent(message);
}

}  // namespace kyv
