// Sessions open per visitor address, so that one client cannot take every place of the door.
'use strict';

class AddressCounts {
  constructor(limit) {
    this.limit = limit;
    this.counts = new Map();
  }

  // Counts one more session of ADDRESS; false (and nothing counted) if it has the limit already.
  take(address) {
    const count = this.counts.get(address) || 0;
    if (count >= this.limit) return false;
    this.counts.set(address, count + 1);
    return true;
  }

  release(address) {
    const count = this.counts.get(address) || 0;
    if (count <= 1)
      this.counts.delete(address);
    else
      this.counts.set(address, count - 1);
  }
}

module.exports = {AddressCounts};
