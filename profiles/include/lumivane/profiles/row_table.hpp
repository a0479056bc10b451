#pragma once
// A database table declared once as the list of its columns, each bound to the member of the row
// type that holds it. The schema declaration, the select list, the reading of a row and the
// statements that write one all walk that list, so a column is named, typed and placed in one line.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "lumivane/profiles/sqlite.hpp"

namespace lumivane::sqlite {

/// One column of a table and the member of `Row` that holds its value.
template <typename Row>
struct Field {
  Column column;
  void (*read)(const Statement& statement, int column, Row& row);
  void (*bind)(Statement& statement, int index, const Row& row);
};

namespace detail {

template <typename Pointer>
struct MemberOf;
template <typename Row, typename Value>
struct MemberOf<Value Row::*> {
  using row = Row;
  using value = Value;
};

/// A result column as a member's type: text, bytes, a flag, or an integer cut to the member's width.
template <typename Value>
Value column_value(const Statement& statement, int column) {
  if constexpr (std::is_same_v<Value, std::string>) {
    return statement.column_text(column);
  } else if constexpr (std::is_same_v<Value, Blob>) {
    return statement.column_blob(column);
  } else if constexpr (std::is_same_v<Value, bool>) {
    return statement.column_bool(column);
  } else {
    static_assert(std::is_integral_v<Value>, "a column holds text, bytes, a flag or an integer");
    return static_cast<Value>(statement.column_int64(column));
  }
}

template <typename Value>
void bind_value(Statement& statement, int index, const Value& value) {
  if constexpr (std::is_integral_v<Value> && !std::is_same_v<Value, bool>) {
    statement.bind(index, static_cast<std::int64_t>(value));
  } else {
    statement.bind(index, value);
  }
}

}  // namespace detail

/// The column `column` held by the row member `member` (as in `field<&ProfileRow::id>(...)`).
template <auto member>
Field<typename detail::MemberOf<decltype(member)>::row> field(Column column) {
  using Row = typename detail::MemberOf<decltype(member)>::row;
  using Value = typename detail::MemberOf<decltype(member)>::value;
  return {std::move(column),
          [](const Statement& statement, int index, Row& row) {
            row.*member = detail::column_value<Value>(statement, index);
          },
          [](Statement& statement, int index, const Row& row) { detail::bind_value(statement, index, row.*member); }};
}

/// A table as the ordered list of its columns and the row type that holds them.
template <typename Row>
class RowTable {
 public:
  RowTable(std::string name, std::vector<Field<Row>> fields) : name_(std::move(name)), fields_(std::move(fields)) {}

  const std::string& name() const noexcept { return name_; }

  /// The declaration that the schema synchronisation brings a database to.
  Table table() const {
    Table table{name_, {}};
    for (const Field<Row>& f : fields_) table.columns.push_back(f.column);
    return table;
  }

  /// Every column in declared order, for "SELECT <list> FROM ..." whose rows read() takes.
  std::string select_list() const {
    std::string list;
    for (const Field<Row>& f : fields_) append(list, ", ", quote_identifier(f.column.name));
    return list;
  }

  /// The row at the statement's current step; its result columns are select_list() in order.
  Row read(const Statement& statement) const {
    Row row;
    for (std::size_t i = 0; i < fields_.size(); ++i) fields_[i].read(statement, static_cast<int>(i), row);
    return row;
  }

  /// Every row the statement gives.
  std::vector<Row> read_all(Statement& statement) const {
    std::vector<Row> rows;
    while (statement.step()) rows.push_back(read(statement));
    return rows;
  }

  /// Writes the row as a new one. An INTEGER PRIMARY KEY is left out: SQLite assigns it.
  void insert(Connection& connection, const Row& row) const { write(connection, "INSERT", row); }
  /// The same, replacing a stored row that has the same key or unique columns.
  void replace(Connection& connection, const Row& row) const { write(connection, "REPLACE", row); }

  /// Writes every column of the stored row whose primary key equals the row's.
  void update(Connection& connection, const Row& row) const {
    std::string assignments;
    std::vector<const Field<Row>*> bound;
    const Field<Row>* key = nullptr;
    for (const Field<Row>& f : fields_) {
      if (f.column.primary_key) {
        key = &f;
        continue;
      }
      append(assignments, ", ", quote_identifier(f.column.name) + " = ?");
      bound.push_back(&f);
    }
    if (!key) throw std::logic_error("table " + name_ + " has no primary key to update by");
    bound.push_back(key);
    Statement statement = connection.prepare("UPDATE " + quote_identifier(name_) + " SET " + assignments + " WHERE " +
                                             quote_identifier(key->column.name) + " = ?");
    bind(statement, bound, row);
    statement.run();
  }

 private:
  void write(Connection& connection, std::string_view verb, const Row& row) const {
    std::string columns;
    std::string values;
    std::vector<const Field<Row>*> bound;
    for (const Field<Row>& f : fields_) {
      if (assigned_by_database(f.column)) continue;
      append(columns, ", ", quote_identifier(f.column.name));
      append(values, ", ", "?");
      bound.push_back(&f);
    }
    Statement statement = connection.prepare(std::string(verb) + " INTO " + quote_identifier(name_) + " (" + columns +
                                             ") VALUES (" + values + ")");
    bind(statement, bound, row);
    statement.run();
  }

  static bool assigned_by_database(const Column& column) { return column.primary_key && column.type == "INTEGER"; }

  static void append(std::string& list, std::string_view separator, const std::string& item) {
    if (!list.empty()) list += separator;
    list += item;
  }

  static void bind(Statement& statement, const std::vector<const Field<Row>*>& fields, const Row& row) {
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i]->bind(statement, static_cast<int>(i) + 1, row);
  }

  std::string name_;
  std::vector<Field<Row>> fields_;
};

}  // namespace lumivane::sqlite
