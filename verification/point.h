#ifndef VERIFICATION_POINT_H
#define VERIFICATION_POINT_H

#include <string>
#include <utility>

// Node attribute of the matcher graphs: one value, set at construction.
template <typename T>
class Point {
 public:
  explicit Point(const T& value) : m_value(value) {}
  const T& value() const { return m_value; }

 private:
  T m_value;
};

// Attribute of method_center_multi: the label first, the vertex index second.
typedef std::pair<Point<std::string>, Point<int>> multi_point_t;

#endif
