/*
 * Lets the room write its views into a scratch output, then passes on the messages that name a
 * recipient.
 */
#include "casino/ops/table_views.hpp"

#include "casino/casino.hpp"
#include "casino/sender.hpp"
#include "poker/room/delivery.hpp"
#include "poker/room/room.hpp"

namespace qev::casino {

void resend_views(Casino& c, const poker::Room& room) {
  poker::TickOutput out;
  room.broadcast_views(out);
  for (const poker::Delivery& d : out.messages) {
    if (d.to) c.env.sender.to_member(*d.to, d.msg);
  }
}

}  // namespace qev::casino
