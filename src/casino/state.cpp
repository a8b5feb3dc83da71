/*
 * Defines State's constructor and destructor where Tables is complete, as its unique_ptr needs.
 */
#include "casino/state.hpp"

#include "casino/tables.hpp"

namespace qev::casino {

State::State() : tables(std::make_unique<Tables>()) {}
State::~State() = default;

}  // namespace qev::casino
