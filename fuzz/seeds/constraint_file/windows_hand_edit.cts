; written by hand
[Notes]
Operator = "Ada"

[ELEMENTAL]
masstol=0x3
CHARGE=$1
element0=13
ELEMENT0MAX=12
Element0Min=2
