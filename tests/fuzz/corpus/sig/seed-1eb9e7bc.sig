"314 T76 breadth timing signal"
B,01/05/2016
S,01/20/2016
