314 no quote
B,01/07/2020
