#include "Common/EventHandler.h"

#include "Common/EventSource.h"
#include "Common/PeerList.h"

namespace kyv {

iEventHandler::~iEventHandler() {
  // Each peer's Disconnect calls back here and finds itself already gone.
  while (!m_sources.IsEmpty()) {
    iEventSource* source = m_sources.Back();
    m_sources.PopBack();
    source->Disconnect(this);
  }
}

void iEventHandler::AddSource(iEventSource* source) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (detail::ListsPeer(m_sources, source)) return;
    m_sources.PushBack(source);
  }
  // The source lists this handler and calls back here, where the look-up
  // above ends the exchange.
  source->AddHandler(this);
}

void iEventHandler::Disconnect(iEventSource* source) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!detail::RemovePeer(m_sources, source)) return;
  }
  source->Disconnect(this);
}

std::vector<iEventSource*> iEventHandler::GetSources() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return std::vector<iEventSource*>(m_sources.begin(), m_sources.end());
}

}  // namespace kyv
