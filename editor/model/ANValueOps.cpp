/*
 * Adds and scales gradients by changing the stop colours of a copy, and takes the automatic next
 * handle from the scaled right-hand neighbour.
 */
#include "model/ANValueOps.h"

ANGradient ANValueOps<ANGradient>::Add(const ANGradient& left, const ANGradient& right) {
  ANGradient sum(right);
  const ANGradientColorStop* l = left.stops;
  // Stops pair up by list order, not by position. Extra stops of the right operand keep their
  // colours, extra ones of the left are ignored, and sums may exceed 1.
  for (ANGradientColorStop* s = sum.stops; s && l; s = s->next, l = l->next) {
    s->color.red += l->color.red;
    s->color.green += l->color.green;
    s->color.blue += l->color.blue;
  }
  return sum;
}

ANGradient ANValueOps<ANGradient>::Scale(const ANGradient& g, double f) {
  ANGradient scaled(g);
  for (ANGradientColorStop* s = scaled.stops; s; s = s->next) {
    s->color.red *= f;
    s->color.green *= f;
    s->color.blue *= f;
  }
  return scaled;
}

void ANValueOps<ANGradient>::AutoHandleValues(const ANGradient&, const ANGradient& right,
                                              double k, bool hasNext, ANGradient* prev,
                                              ANGradient* next) {
  *prev = ANGradient();
  if (hasNext)
    *next = Scale(right, 1 / k);
  else
    *next = ANGradient();
}
