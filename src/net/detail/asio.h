// Private to the .cpp files of src/net: the one place that includes asio (standalone) and its
// TLS layer. Never include this from a header outside src/net/detail; it is also the target's
// precompiled header, so including it first costs nothing.
#pragma once

#include <asio.hpp>
#include <asio/ssl.hpp>
