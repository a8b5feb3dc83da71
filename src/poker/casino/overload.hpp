// Overload: a visitor made of lambdas, one per alternative of a variant:
// std::visit(Overload{[](const A&) {...}, [](const B&) {...}}, v).
#pragma once

namespace qev::poker::casino {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace qev::poker::casino
