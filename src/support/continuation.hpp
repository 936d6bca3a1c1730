#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/execution/relationship.hpp>
#include <boost/asio/prefer.hpp>

namespace tressival::support {

// The executor, with the work it is handed marked as following on from the work that hands it over: a
// runtime thread that posts it runs it next itself instead of waking another thread to take it. For
// chains of short steps (a request, its write, its reply) where a wake-up costs more than the step.
inline boost::asio::any_io_executor as_continuation(const boost::asio::any_io_executor& ex) {
  return boost::asio::prefer(ex, boost::asio::execution::relationship.continuation);
}

}  // namespace tressival::support
