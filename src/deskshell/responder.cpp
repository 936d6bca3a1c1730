/*
 * Passes the first reply for a call to its deliver function and drops the rest, using one atomic
 * flag shared by the copies.
 */
#include "deskshell/responder.hpp"

namespace deskshell {

Responder::Responder(std::function<void(Reply)> deliver) : m_state(std::make_shared<State>()) {
  m_state->deliver = std::move(deliver);
}

void Responder::operator()(Reply reply) const {
  // exchange lets just one of several racing threads see false, so deliver runs at most once.
  if (m_state->done.exchange(true)) return;
  if (m_state->deliver) m_state->deliver(std::move(reply));
}

bool Responder::answered() const {
  return m_state->done.load();
}

Responder::State::~State() {
  if (!done.exchange(true) && deliver) deliver(tressival::err("the call was dropped without an answer"));
}

}  // namespace deskshell
