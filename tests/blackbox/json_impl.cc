// Boost.JSON is used header-only; its definitions are compiled here, once for this test.
#include <boost/json/src.hpp>
