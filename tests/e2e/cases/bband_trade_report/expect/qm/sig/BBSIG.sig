"314 FUNDA/INDXB BB lookback 5.0, BS thresh 1.0"
S,01/14/2020
B,02/13/2020
